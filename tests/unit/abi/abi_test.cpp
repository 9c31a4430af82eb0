// The library as a host links it: through the declarations of tavi.h and
// the import library, not through pointers of the test's own making. Each
// call carries distinct values in every argument and the controller handle
// last, so that an argument read from the wrong place (a double or a 64-bit
// integer taking the wrong number of stack words, a convention that leaves
// the stack to the wrong side) shows as a wrong value or an unknown handle.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tavi.h"
#include "tests/unit/common/win_files.h"

#if defined(__i386__)
static_assert(sizeof(void *) == 4 && sizeof(long) == 4 && sizeof(long long) == 8 && sizeof(double) == 8,
              "the 32-bit Windows data model");
#endif

namespace {

using test_files::ExampleConfig;

int g_stateCalls = 0;
void __cdecl OnState(int, int) { ++g_stateCalls; }
void __cdecl OnUpdate(const unsigned char *) {}

class Abi : public ::testing::Test {
protected:
    void SetUp() override
    {
        h = openRVX(ExampleConfig().c_str(), "system.rvx");
        ASSERT_NE(h, nullptr);
    }
    void TearDown() override
    {
        if (h)
            deleteRVX(h, 0);
    }
    void *h = nullptr;
};

// Every header declaration reaches the export of its name.
TEST_F(Abi, HeaderDeclarationsAreTheExportsOfTheirNames)
{
    HMODULE dll = GetModuleHandleA("tavi.dll");
    ASSERT_NE(dll, nullptr);
    struct Case {
        const char *name;
        void *declared;
    } cases[] = {
        {"ver", reinterpret_cast<void *>(&ver)},
        {"openRVX", reinterpret_cast<void *>(&openRVX)},
        {"deleteRVX", reinterpret_cast<void *>(&deleteRVX)},
        {"setComParEx", reinterpret_cast<void *>(&setComParEx)},
        {"getComParEx", reinterpret_cast<void *>(&getComParEx)},
        {"SetVarN", reinterpret_cast<void *>(&SetVarN)},
        {"SetVarN64", reinterpret_cast<void *>(&SetVarN64)},
        {"getAndSetArrayDN", reinterpret_cast<void *>(&getAndSetArrayDN)},
        {"waitOnMsgP", reinterpret_cast<void *>(&waitOnMsgP)},
        {"setCallBackStEvnt", reinterpret_cast<void *>(&setCallBackStEvnt)},
        {"HisStart", reinterpret_cast<void *>(&HisStart)},
        {"fftrun", reinterpret_cast<void *>(&fftrun)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(reinterpret_cast<void *>(GetProcAddress(dll, c.name)), c.declared) << c.name;
}

TEST_F(Abi, SettingsValuesKeepTheirPlaces)
{
    // Medium 3 opens the Ethernet link; nothing answers on 127.0.0.254 (no
    // simulator takes that address), so the link check says 157.
    ASSERT_EQ(setComParEx(7, 6, 3, 0x121, 0x161, 4, 1, 0, 321, 43, 9, "127.0.0.254", 30001, 1, h), 157);
    int v[13];
    for (int &x : v)
        x = -7777;
    char ip[16] = "untouched";
    ASSERT_EQ(getComParEx(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], ip, &v[11],
                          &v[12], h),
              0);
    EXPECT_EQ(std::vector<int>(v, v + 13),
              (std::vector<int>{7, 6, 3, 0x121, 0x161, 4, 1, 0, 321, 43, 9, 30001, 1}));
    EXPECT_STREQ(ip, "127.0.0.254");
}

TEST_F(Abi, LookupsAndTextsReachTheirArguments)
{
    int third = -1;
    unsigned type = 12345;
    EXPECT_EQ(GetVarAddrType("local_cal", 1, &third, &type, h), 0x20000120);
    EXPECT_EQ(third, 0x80);
    EXPECT_EQ(GetVarAddr("local_cal", 2, nullptr, h), -100) << "slave 2 has no such variable";

    char text[300] = {};
    ASSERT_EQ(GetErrorStr(201, "no_such_name", 1, text, h), text);
    EXPECT_NE(std::strstr(text, "no_such_name"), nullptr) << text;
    EXPECT_NE(std::strstr(text, "axis"), nullptr) << text;
}

// Calls whose wide arguments (a double, a 64-bit integer) or long lists
// come before the handle: the handle must still be this controller (else
// -1), and the name and slave must be the ones given.
TEST_F(Abi, WideAndLongArgumentListsKeepTheHandle)
{
    EXPECT_EQ(SetVarN("no_such_name", 12.5, 0, h), 201);
    EXPECT_EQ(SetVarN64("speed", 0x123456789LL, 0, h), 220) << "a float variable is no 64-bit one";
    double rd[2] = {};
    const double wr[2] = {1.5, 2.5};
    EXPECT_EQ(getAndSetArrayDN("no_such_name", 2, rd, "table", 2, wr, 0, h), 203) << "unknown read name";
    int code = -5, colour = -5, lost = -5, words[9] = {};
    char msg[152] = {};
    const int r = waitOnMsgP(&code, msg, &colour, words, &lost, 0, h);
    EXPECT_TRUE(r == 0 || r == -2) << r;
}

TEST_F(Abi, EventsAndCallbacksAreTakenThroughTheHeaderTypes)
{
    HANDLE ev = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(ev, nullptr);
    EXPECT_EQ(insertEvent(199, ev, h), 0);
    EXPECT_EQ(getEvent(199, h), ev);
    EXPECT_EQ(getEvent(200, h), reinterpret_cast<void *>(-2));
    EXPECT_EQ(closeEvent(199, h), 0);
    EXPECT_EQ(getEvent(199, h), nullptr);

    const TaviStateEventCallback state = &OnState;
    const TaviProcessUpdateCallback update = &OnUpdate;
    EXPECT_EQ(setCallBackStEvnt(state, h), 1);
    EXPECT_EQ(setCallBackPuUpd(update, h), 1);
    EXPECT_EQ(setCallBackStEvnt(nullptr, h), 1);
    EXPECT_EQ(setCallBackPuUpd(nullptr, h), 1);
    EXPECT_EQ(g_stateCalls, 0) << "no medium is open: nothing calls back";
}

}  // namespace
