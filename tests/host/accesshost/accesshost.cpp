// Loads tavi.dll like a host, makes one controller on a configuration folder
// and runs the commands of its standard input, one line each, printing one
// result line per command (names are given without blanks; lists of names
// are separated by commas):
//
//   accesshost CONFIGFOLDER COMPORT
//     setcom TIMEOUT PAUSE RETRIES      setComPar on COMPORT, 115200 baud, RS232
//     open | close                      openPort | closePort
//     nullhandle                        the following calls pass a null handle
//     delete                            deleteRVX; later calls pass a null handle
//     addr NAME SLAVE                   GetVarAddrType: "R third type"
//     set NAME VALUE SLAVE              SetVarN: "R"
//     get NAME SLAVE                    GetVarN: "R value"
//     set64 NAME VALUE SLAVE            SetVarN64: "R"
//     get64 NAME SLAVE                  GetVarN64: "R value"
//     seta N|D|S NAME SLAVE V...        setArrayN / DN / SN: "R"
//     geta N|D|S NAME COUNT SLAVE       getArrayN / DN / SN: "R v0 v1 ..."
//     ramp N|D|S NAME COUNT SLAVE START STEP   set the values START + i * STEP
//     pac NAMES SLAVE                   getPac: "R types... | data bytes in hex"
//     scope NAMES SLAVE                 GetScopeData: "R v0 v1 word"
//     gsd RNAME RCOUNT WNAME SLAVE V... getAndSetArrayDN: "R read values..."
//     state SLAVE NAME                  getStateN: "R value"
//     setstate SLAVE NAME ON            setStateN: "R"
//     run FUNC SLAVE                    RunFuncVexaN: "R text"
//     setrun ARRAY FUNC SLAVE V...      SetArrayRunFuncN: "R text"
//     kill FIRST END KIND SLAVE         killTask: "R"
//     err CODE NAME SLAVE               GetErrorStr: the text
//     openlong LEN                      openRVX on a folder of LEN characters (its
//                                       closing backslash included) that does not
//                                       exist: "null", or "handle" (then deleted)
//     rate NAME SLAVE THREADS COUNT     COUNT GetVarN calls spread over THREADS
//                                       threads: "done failed ms"
//     quit
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tavi.h"
#include "tests/host/common/host_loop.h"

namespace {

using namespace host_loop;

typedef int(__cdecl *AddrTypeFn)(const char *, int, int *, unsigned *, void *);
typedef int(__cdecl *SetVar64Fn)(const char *, long long, int, void *);
typedef int(__cdecl *GetVar64Fn)(const char *, long long *, int, void *);
typedef int(__cdecl *ArrayFFn)(const char *, float *, int, int, void *);
typedef int(__cdecl *ArrayDFn)(const char *, double *, int, int, void *);
typedef int(__cdecl *ArraySFn)(const char *, short *, int, int, void *);
typedef int(__cdecl *PacFn)(const char *, char *, char *, int, void *);
typedef int(__cdecl *ScopeFn)(const char *, double *, short *, int, void *);
typedef int(__cdecl *GetAndSetDFn)(const char *, int, double *, const char *, int, const double *, int, void *);
typedef int(__cdecl *GetStateFn)(int, const char *, int *, void *);
typedef int(__cdecl *SetStateFn)(int, const char *, int, void *);
typedef int(__cdecl *RunFn)(const char *, char *, int, void *);
typedef int(__cdecl *SetRunFn)(const char *, int *, int, const char *, char *, int, void *);
typedef int(__cdecl *KillFn)(int, int, int, int, void *);
typedef char *(__cdecl *ErrStrFn)(int, const char *, int, char *, void *);

struct Api {
    AddrTypeFn GetVarAddrType;
    SetVarFn SetVarN;
    GetVarFn GetVarN;
    SetVar64Fn SetVarN64;
    GetVar64Fn GetVarN64;
    ArrayFFn setArrayN, getArrayN;
    ArrayDFn setArrayDN, getArrayDN;
    ArraySFn setArraySN, getArraySN;
    PacFn getPac;
    ScopeFn GetScopeData;
    GetAndSetDFn getAndSetArrayDN;
    GetStateFn getStateN;
    SetStateFn setStateN;
    RunFn RunFuncVexaN;
    SetRunFn SetArrayRunFuncN;
    KillFn killTask;
    ErrStrFn GetErrorStr;
    OpenRvxFn openRVX;
} api;

void Load(int, char **)
{
    api.GetVarAddrType = Export<AddrTypeFn>("GetVarAddrType");
    api.SetVarN = Export<SetVarFn>("SetVarN");
    api.GetVarN = Export<GetVarFn>("GetVarN");
    api.SetVarN64 = Export<SetVar64Fn>("SetVarN64");
    api.GetVarN64 = Export<GetVar64Fn>("GetVarN64");
    api.setArrayN = Export<ArrayFFn>("setArrayN");
    api.getArrayN = Export<ArrayFFn>("getArrayN");
    api.setArrayDN = Export<ArrayDFn>("setArrayDN");
    api.getArrayDN = Export<ArrayDFn>("getArrayDN");
    api.setArraySN = Export<ArraySFn>("setArraySN");
    api.getArraySN = Export<ArraySFn>("getArraySN");
    api.getPac = Export<PacFn>("getPac");
    api.GetScopeData = Export<ScopeFn>("GetScopeData");
    api.getAndSetArrayDN = Export<GetAndSetDFn>("getAndSetArrayDN");
    api.getStateN = Export<GetStateFn>("getStateN");
    api.setStateN = Export<SetStateFn>("setStateN");
    api.RunFuncVexaN = Export<RunFn>("RunFuncVexaN");
    api.SetArrayRunFuncN = Export<SetRunFn>("SetArrayRunFuncN");
    api.killTask = Export<KillFn>("killTask");
    api.GetErrorStr = Export<ErrStrFn>("GetErrorStr");
    api.openRVX = Export<OpenRvxFn>("openRVX");
    // The ordinals of the table must lead to the same functions.
    const struct {
        const char *name;
        int ordinal;
    } ordinals[] = {{"GetVarAddr", 20}, {"SetVarN", 21}, {"GetVarN", 22}, {"setArrayDN", 23},
                    {"getArrayDN", 24}, {"setArrayN", 25}, {"getArrayN", 26}, {"setStateN", 27},
                    {"getStateN", 28}, {"RunFuncVexaN", 29}, {"SetArrayRunFuncN", 30}, {"killTask", 31},
                    {"SetVarN64", 32}, {"GetVarN64", 33}, {"GetVarAddrType", 35}, {"GetScopeData", 61},
                    {"getPac", 66}, {"setArraySN", 74}, {"getArraySN", 75}, {"getAndSetArrayN", 76},
                    {"getAndSetArrayDN", 77}};
    for (const auto &o : ordinals)
        Export<FARPROC>(o.name, o.ordinal);
}

double DoubleArg(std::size_t i) { return std::strtod(Arg(i), nullptr); }

struct RateJob {
    const char *name;
    int slave;
    int count;
    int failed;
};

DWORD WINAPI RateThread(void *p)
{
    RateJob *job = static_cast<RateJob *>(p);
    for (int i = 0; i < job->count; ++i) {
        double v = 0;
        if (api.GetVarN(job->name, &v, job->slave, g_handle) != 0)
            ++job->failed;
    }
    return 0;
}

void Rate()
{
    const int threads = IntArg(3) < 1 ? 1 : (IntArg(3) > 64 ? 64 : IntArg(3));
    const int count = IntArg(4);
    std::vector<RateJob> jobs(threads);
    std::vector<HANDLE> handles;
    const DWORD start = GetTickCount();
    for (int t = 0; t < threads; ++t) {
        jobs[t] = {Arg(1), IntArg(2), count / threads + (t < count % threads ? 1 : 0), 0};
        handles.push_back(CreateThread(nullptr, 0, RateThread, &jobs[t], 0, nullptr));
    }
    WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), TRUE, INFINITE);
    const DWORD ms = GetTickCount() - start;
    int failed = 0;
    for (int t = 0; t < threads; ++t) {
        failed += jobs[t].failed;
        CloseHandle(handles[t]);
    }
    std::printf("%d %d %lu", count, failed, static_cast<unsigned long>(ms));
}

// Array commands: the mode letter picks the export family.
void SetArray(char mode, const char *name, int slave, const std::vector<double> &v)
{
    const int n = static_cast<int>(v.size());
    int r;
    if (mode == 'D') {
        std::vector<double> b(v);
        r = api.setArrayDN(name, b.data(), n, slave, g_handle);
    } else if (mode == 'S') {
        std::vector<short> b(v.begin(), v.end());
        r = api.setArraySN(name, b.data(), n, slave, g_handle);
    } else {
        std::vector<float> b(v.begin(), v.end());
        r = api.setArrayN(name, b.data(), n, slave, g_handle);
    }
    std::printf("%d", r);
}

void GetArray(char mode, const char *name, int count, int slave)
{
    const std::size_t n = count > 0 ? static_cast<std::size_t>(count) : 0;
    if (mode == 'D') {
        std::vector<double> b(n + 1, -12345);
        std::printf("%d", api.getArrayDN(name, b.data(), count, slave, g_handle));
        for (std::size_t i = 0; i < n; ++i)
            std::printf(" %.9g", b[i]);
    } else if (mode == 'S') {
        std::vector<short> b(n + 1, -12345);
        std::printf("%d", api.getArraySN(name, b.data(), count, slave, g_handle));
        for (std::size_t i = 0; i < n; ++i)
            std::printf(" %d", b[i]);
    } else {
        std::vector<float> b(n + 1, -12345);
        std::printf("%d", api.getArrayN(name, b.data(), count, slave, g_handle));
        for (std::size_t i = 0; i < n; ++i)
            std::printf(" %.9g", static_cast<double>(b[i]));
    }
}

bool Run(const std::string &cmd)
{
    if (cmd == "quit")
        return false;
    if (PortCommand(cmd))
        return true;
    if (cmd == "nullhandle") {
        g_handle = nullptr;
        std::printf("0");
    } else if (cmd == "delete") {
        DeleteController();
        std::printf("0");
    } else if (cmd == "addr") {
        int third = -7;
        unsigned type = 77;
        int r = api.GetVarAddrType(Arg(1), IntArg(2), &third, &type, g_handle);
        std::printf("%d %d %u", r, third, type);
    } else if (cmd == "set") {
        std::printf("%d", api.SetVarN(Arg(1), DoubleArg(2), IntArg(3), g_handle));
    } else if (cmd == "get") {
        double v = -12345;
        int r = api.GetVarN(Arg(1), &v, IntArg(2), g_handle);
        std::printf("%d %.9g", r, v);
    } else if (cmd == "set64") {
        std::printf("%d", api.SetVarN64(Arg(1), std::strtoll(Arg(2), nullptr, 0), IntArg(3), g_handle));
    } else if (cmd == "get64") {
        long long v = -12345;
        int r = api.GetVarN64(Arg(1), &v, IntArg(2), g_handle);
        std::printf("%d %lld", r, v);
    } else if (cmd == "seta") {
        std::vector<double> v;
        for (std::size_t i = 4; i < g_args.size(); ++i)
            v.push_back(DoubleArg(i));
        SetArray(Arg(1)[0], Arg(2), IntArg(3), v);
    } else if (cmd == "ramp") {
        std::vector<double> v;
        for (int i = 0; i < IntArg(3); ++i)
            v.push_back(DoubleArg(5) + i * DoubleArg(6));
        SetArray(Arg(1)[0], Arg(2), IntArg(4), v);
    } else if (cmd == "geta") {
        GetArray(Arg(1)[0], Arg(2), IntArg(3), IntArg(4));
    } else if (cmd == "pac") {
        char types[32] = {};
        unsigned char data[256] = {};
        int r = api.getPac(Arg(1), types, reinterpret_cast<char *>(data), IntArg(2), g_handle);
        std::printf("%d", r);
        for (int i = 0; i < 4; ++i)
            std::printf(" %d", types[i]);
        std::printf(" |");
        for (int i = 0; i < 16; ++i)
            std::printf(" %02x", data[i]);
    } else if (cmd == "scope") {
        double v[2] = {-1, -1};
        short w = -1;
        int r = api.GetScopeData(Arg(1), v, &w, IntArg(2), g_handle);
        std::printf("%d %.9g %.9g %d", r, v[0], v[1], w);
    } else if (cmd == "gsd") {
        std::vector<double> w;
        for (std::size_t i = 5; i < g_args.size(); ++i)
            w.push_back(DoubleArg(i));
        const int rc = IntArg(2);
        std::vector<double> rv(rc > 0 ? rc : 1, -12345);
        int r = api.getAndSetArrayDN(Arg(1), rc, rv.data(), Arg(3), static_cast<int>(w.size()), w.data(),
                                     IntArg(4), g_handle);
        std::printf("%d", r);
        for (int i = 0; i < rc; ++i)
            std::printf(" %.9g", rv[i]);
    } else if (cmd == "state") {
        int v = -12345;
        int r = api.getStateN(IntArg(1), Arg(2), &v, g_handle);
        std::printf("%d %d", r, v);
    } else if (cmd == "setstate") {
        std::printf("%d", api.setStateN(IntArg(1), Arg(2), IntArg(3), g_handle));
    } else if (cmd == "run") {
        char text[300] = "-";
        int r = api.RunFuncVexaN(Arg(1), text, IntArg(2), g_handle);
        std::printf("%d %s", r, text);
    } else if (cmd == "setrun") {
        std::vector<int> v;
        for (std::size_t i = 4; i < g_args.size(); ++i)
            v.push_back(IntArg(i));
        char text[300] = "-";
        int r = api.SetArrayRunFuncN(Arg(1), v.data(), static_cast<int>(v.size()), Arg(2), text, IntArg(3),
                                     g_handle);
        std::printf("%d %s", r, text);
    } else if (cmd == "kill") {
        std::printf("%d", api.killTask(IntArg(1), IntArg(2), IntArg(3), IntArg(4), g_handle));
    } else if (cmd == "err") {
        char text[300] = {};
        api.GetErrorStr(IntArg(1), Arg(2), IntArg(3), text, g_handle);
        std::printf("%s", text);
    } else if (cmd == "openlong") {
        const int length = IntArg(1);
        std::string folder = "C:\\";
        folder.append(length > 4 ? std::size_t(length - 4) : 0, 'x');
        folder += "\\";
        void *h = api.openRVX(folder.c_str(), nullptr);
        std::printf("%s", h ? "handle" : "null");
        if (h)
            g_common.deleteRVX(h, 0);
    } else if (cmd == "rate") {
        Rate();
    } else {
        std::printf("unknown command %s", cmd.c_str());
    }
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    return Main(argc, argv, {"accesshost CONFIGFOLDER COMPORT", Run, Load, nullptr, 1 << 20});
}
