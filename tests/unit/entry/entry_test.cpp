#include <windows.h>

#include <gtest/gtest.h>

#include <string>

typedef const char *(__cdecl *VerFn)(int);

TEST(Entry, LoadsAndReportsBanner)
{
    HMODULE dll = LoadLibraryA("tavi.dll");
    ASSERT_NE(dll, nullptr) << GetLastError();
    auto verFn = reinterpret_cast<VerFn>(GetProcAddress(dll, "ver"));
    ASSERT_NE(verFn, nullptr);
    EXPECT_EQ(std::string(verFn(0)), "Olvantrix TAVI DLL 1.14  ");
    EXPECT_EQ(reinterpret_cast<VerFn>(GetProcAddress(dll, MAKEINTRESOURCEA(1))), verFn);
    FreeLibrary(dll);
}
