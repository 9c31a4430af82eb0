// Example host program: loads tavi.dll the way a test-bench program would,
// opens the demo network's configuration, opens the serial line and reads
// and writes variables, arrays and states of each slave and runs their
// functions, printing what it did and what came back.
//
//   tavi_example [CONFIGFOLDER [COMPORT]]
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "tavi.h"

namespace {

// Walks the library's interface from load to unload and turns the outcome into an exit code.
// Exports are resolved at run time into one table of function pointers, which the helpers use
// together with a shared controller handle. A failed step is counted and the walk goes on; only a
// missing DLL, a missing export or a controller that cannot be made ends it early. The order
// matters: resolve, make the controller, set up and open the port, talk to the slaves, then close,
// delete and unload.
HMODULE g_dll;
void *g_h;
bool g_missing;

// The first argument is there only so that F is deduced from the table member; its value is not
// read. A missing export yields a null pointer and sets g_missing.
template <class F> F Load(F, const char *name)
{
    FARPROC p = GetProcAddress(g_dll, name);
    if (!p) {
        std::printf("tavi.dll has no export '%s'\n", name);
        g_missing = true;
    }
    return reinterpret_cast<F>(p);
}

// decltype takes each signature from tavi.h without calling or linking the function, so the table
// follows the header and needs no import library.
struct Api {
    decltype(&ver) ver;
    decltype(&openRVX) openRVX;
    decltype(&deleteRVX) deleteRVX;
    decltype(&setComPar) setComPar;
    decltype(&openPort) openPort;
    decltype(&closePort) closePort;
    decltype(&getSlaveFname) getSlaveFname;
    decltype(&GetErrorStr) GetErrorStr;
    decltype(&disErrMsgBox) disErrMsgBox;
    decltype(&SetVarN) SetVarN;
    decltype(&GetVarN) GetVarN;
    decltype(&SetVarN64) SetVarN64;
    decltype(&GetVarN64) GetVarN64;
    decltype(&setArrayDN) setArrayDN;
    decltype(&getArrayDN) getArrayDN;
    decltype(&setStateN) setStateN;
    decltype(&getStateN) getStateN;
    decltype(&RunFuncVexaN) RunFuncVexaN;
} api;

bool LoadApi()
{
// One name serves as both the member and, through #name, the export string, so the two must be
// spelled alike.
#define GET(name) api.name = Load(api.name, #name)
    GET(ver);
    GET(openRVX);
    GET(deleteRVX);
    GET(setComPar);
    GET(openPort);
    GET(closePort);
    GET(getSlaveFname);
    GET(GetErrorStr);
    GET(disErrMsgBox);
    GET(SetVarN);
    GET(GetVarN);
    GET(SetVarN64);
    GET(GetVarN64);
    GET(setArrayDN);
    GET(getArrayDN);
    GET(setStateN);
    GET(getStateN);
    GET(RunFuncVexaN);
#undef GET
    // Tested only after all lookups, so one run lists all the missing exports.
    return !g_missing;
}

int g_failures;

// "ok", or the library's text of the result.
const char *Outcome(int result, const char *name, int slave)
{
    // Shared by all calls: a returned text lasts only until the next failure, so print it before
    // calling again. GetErrorStr needs 300 bytes.
    static char text[300];
    if (result == 0)
        return "ok";
    // Counting happens here, so call this once per result.
    ++g_failures;
    api.GetErrorStr(result, name, slave, text, g_h);
    return text;
}

// The value read back is printed but not compared, because conversion to the variable's type may
// change it: 42.9 written to an integer comes back as 42.
void WriteRead(int slave, const char *name, double value)
{
    int r = api.SetVarN(name, value, slave, g_h);
    std::printf("  SetVarN  %-8s = %-10g : %s\n", name, value, Outcome(r, name, slave));
    double back = 0;
    r = api.GetVarN(name, &back, slave, g_h);
    if (r == 0)
        std::printf("  GetVarN  %-8s -> %g\n", name, back);
    else
        std::printf("  GetVarN  %-8s : %s\n", name, Outcome(r, name, slave));
}

void WriteRead64(int slave, const char *name, long long value)
{
    int r = api.SetVarN64(name, value, slave, g_h);
    std::printf("  SetVarN64 %-7s = %lld : %s\n", name, value, Outcome(r, name, slave));
    long long back = 0;
    r = api.GetVarN64(name, &back, slave, g_h);
    if (r == 0)
        std::printf("  GetVarN64 %-7s -> %lld\n", name, back);
    else
        std::printf("  GetVarN64 %-7s : %s\n", name, Outcome(r, name, slave));
}

// Needs a count of at least 2, since the first two elements are printed; more than 16 are cut to
// the buffers' size.
void Array(int slave, const char *name, int count, double first, double step)
{
    double out[16], in[16];
    if (count > 16)
        count = 16;
    for (int i = 0; i < count; ++i)
        out[i] = first + i * step;
    int r = api.setArrayDN(name, out, count, slave, g_h);
    std::printf("  setArrayDN %s[0..%d] = %g, %g, ... : %s\n", name, count - 1, out[0], out[1], Outcome(r, name, slave));
    r = api.getArrayDN(name, in, count, slave, g_h);
    if (r != 0) {
        std::printf("  getArrayDN %s : %s\n", name, Outcome(r, name, slave));
        return;
    }
    std::printf("  getArrayDN %s[0..%d] ->", name, count - 1);
    bool same = true;
    for (int i = 0; i < count; ++i) {
        std::printf(" %g", in[i]);
        // Exact comparison works because the callers' values are multiples of 0.25 or 0.5, which
        // survive a trip through float unchanged: 0.5, 0.75, 1 and so on.
        same = same && in[i] == out[i];
    }
    std::printf("%s\n", same ? " (as written)" : " (DIFFERENT)");
    if (!same)
        ++g_failures;
}

// The value is not checked against the 1 just written, as getStateN gives the last reported state,
// which may lag behind.
void State(int slave, const char *name)
{
    int r = api.setStateN(slave, name, 1, g_h);
    std::printf("  setStateN %s on : %s\n", name, Outcome(r, name, slave));
    int value = 0;
    r = api.getStateN(slave, name, &value, g_h);
    if (r == 0)
        std::printf("  getStateN %s -> %d (as the slave last reported it)\n", name, value);
    else
        std::printf("  getStateN %s : %s\n", name, Outcome(r, name, slave));
}

void Run(int slave, const char *name)
{
    char text[300] = "";
    int r = api.RunFuncVexaN(name, text, slave, g_h);
    // Zero and above are task numbers, so Outcome would count task 3 as a failure; failures are
    // counted here instead.
    if (r >= 0)
        std::printf("  RunFuncVexaN %s -> %d (%s)\n", name, r, text);
    else {
        ++g_failures;
        std::printf("  RunFuncVexaN %s : %s\n", name, text);
    }
}

}  // namespace

int main(int argc, char **argv)
{
    const char *folder = argc > 1 ? argv[1] : "..\\examples\\config\\";
    const int com = argc > 2 ? std::atoi(argv[2]) : 5;

    g_dll = LoadLibraryA("tavi.dll");
    if (!g_dll) {
        std::printf("cannot load tavi.dll (error %lu)\n", GetLastError());
        return 1;
    }
    if (!LoadApi()) {
        FreeLibrary(g_dll);
        return 1;
    }
    std::printf("library: %s\n", api.ver(0));
    // Must precede openRVX, which can show boxes while it loads the database.
    api.disErrMsgBox(1);  // report through results, not message boxes

    g_h = api.openRVX(folder, nullptr);
    if (!g_h) {
        std::printf("openRVX %s failed\n", folder);
        FreeLibrary(g_dll);
        return 1;
    }
    std::printf("openRVX %s\n", folder);
    // COM port, 115200 baud (index 8), RS232 (medium 1), answer time-out
    // 200 ms, retry pause 50 ms, 3 tries.
    int r = api.setComPar(com, 8, 1, 0, 0, 0, 0, 0, 200, 50, 3, g_h);
    // A failure here or in openPort does not stop the run; the slave calls that then fail are
    // counted as well.
    std::printf("setComPar COM%d 115200 baud : %s\n", com, Outcome(r, "", 0));
    r = api.openPort(g_h);
    std::printf("openPort : %s\n", Outcome(r, "", 0));

    for (int slave = 0; slave < 3; ++slave) {
        char name[64] = "?";
        api.getSlaveFname(name, slave, g_h);
        std::printf("slave %d (%s)\n", slave, name);
        if (slave == 0) {
            WriteRead(0, "speed", 1234.5);
            WriteRead(0, "count", 42.9);     // an integer variable: the fraction is cut
            WriteRead(0, "gain16", -300);
            WriteRead64(0, "big64", 1234567890123LL);
            Array(0, "table", 8, 0.5, 0.25);
            State(0, "READY");
            Run(0, "init_fn");
        } else {
            WriteRead(slave, "pos", -12.75 * slave);
            WriteRead(slave, slave == 1 ? "jog" : "jog2", 0.5 * slave);
            // Beyond 32 bits on purpose: -9000000000 for slave 1, -18000000000 for slave 2.
            WriteRead64(slave, "pos64", -9000000000LL * slave);
            Array(slave, "trace", 6, slave, -1.5);
            State(slave, "HOMED");
            Run(slave, slave == 1 ? "home" : "park");
        }
    }
    // What a failure looks like: a name the slave does not have.
    double v = 0;
    // Bypasses Outcome so that the expected error is not counted; here a result of 0 is the
    // failure.
    r = api.GetVarN("no_such_var", &v, 0, g_h);
    char text[300] = "";
    api.GetErrorStr(r, "no_such_var", 0, text, g_h);
    std::printf("GetVarN no_such_var (a failure on purpose) : %d, %s\n", r, text);
    if (r == 0)
        ++g_failures;

    r = api.closePort(g_h);
    std::printf("closePort : %s\n", Outcome(r, "", 0));
    // Comes after the last Outcome, which passes the handle to GetErrorStr, and before
    // FreeLibrary, after which the table's pointers are no longer valid.
    api.deleteRVX(g_h, 1);
    std::printf("deleteRVX\n");
    FreeLibrary(g_dll);
    std::printf("%s\n", g_failures == 0 ? "all steps succeeded" : "some steps FAILED");
    return g_failures == 0 ? 0 : 1;
}
