// What the host programs of the end-to-end tests share: they load tavi.dll
// like a host, make one controller on the configuration folder of their
// first argument (the COM port number is the second) and run the commands of
// their standard input, one line each, printing one result line per command
// after a first line "READY". Each program includes this header once (it
// holds the program's globals) and gives the loop its command function.
#pragma once

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace host_loop {

typedef void *(__cdecl *OpenRvxFn)(const char *, const char *);
typedef void(__cdecl *DeleteRvxFn)(void *, int);
typedef int(__cdecl *SetComParFn)(int, int, int, int, int, int, int, int, int, int, int, void *);
typedef int(__cdecl *SetComParExFn)(int, int, int, int, int, int, int, int, int, int, int, const char *, int, int,
                                    void *);
typedef int(__cdecl *PortFn)(void *);
typedef int(__cdecl *ConnectEthernetFn)(const char *, int, int, int, int, int, int, void *);
typedef int(__cdecl *SetVarFn)(const char *, double, int, void *);
typedef int(__cdecl *GetVarFn)(const char *, double *, int, void *);

inline HMODULE g_dll;
inline void *g_handle;   // the controller; null after "delete"
inline int g_com;        // the COM port number of the command line
inline bool g_can;       // the command line names "can" instead: the CAN bus
inline bool g_ecat;      // or "ecat": EtherCAT on the adapter of the settings file
inline std::string g_ethAddress;   // or "eth:ADDRESS:PORT": Ethernet (TCP for 10001, else UDP)
inline int g_ethPort;
inline std::vector<std::string> g_args;   // the words of the command being run

// Word i of the command line ("" past its end), as text or as a number
// (decimal, 0x hex or 0 octal).
inline const char *Arg(std::size_t i) { return i < g_args.size() ? g_args[i].c_str() : ""; }
inline int IntArg(std::size_t i) { return static_cast<int>(std::strtoll(Arg(i), nullptr, 0)); }

// Export `name` of tavi.dll; the program ends with 2 when it is missing or,
// with an ordinal given, when that ordinal leads elsewhere.
template <class F> F Export(const char *name, int ordinal = 0)
{
    FARPROC p = GetProcAddress(g_dll, name);
    if (!p) {
        std::fprintf(stderr, "export %s is missing\n", name);
        std::exit(2);
    }
    if (ordinal > 0 && p != GetProcAddress(g_dll, MAKEINTRESOURCEA(ordinal))) {
        std::fprintf(stderr, "ordinal %d is not %s\n", ordinal, name);
        std::exit(2);
    }
    return reinterpret_cast<F>(p);
}

// Export `name`, or null when the library has none.
template <class F> F OptionalExport(const char *name)
{
    return reinterpret_cast<F>(GetProcAddress(g_dll, name));
}

// The exports every host has.
struct CommonApi {
    DeleteRvxFn deleteRVX;
    SetComParFn setComPar;
    SetComParExFn setComParEx;
    PortFn openPort, closePort;
};
inline CommonApi g_common;

// deleteRVX(handle, 0); later calls pass a null handle.
inline void DeleteController()
{
    g_common.deleteRVX(g_handle, 0);
    g_handle = nullptr;
}

// Runs the port commands every host knows; false for any other command.
//   setcom TIMEOUT PAUSE RETRIES [BITRATE]
//                                  setComPar on COMPORT, 115200 baud, RS232 (or
//                                  CAN, bases 0x120/0x160, bit-rate index
//                                  BITRATE, default 7 = 1000K; or EtherCAT):
//                                  "R"
//   open | close                   openPort | closePort: "R"
//   conneth ADDRESS PORT CLOSEFLAG [TIMEOUT PAUSE RETRIES]
//                                  ConnectEthernet (terminal hidden; default
//                                  200 ms, 20 ms, 2 tries): "R"
inline bool PortCommand(const std::string &cmd)
{
    if (cmd == "setcom" && g_can)
        std::printf("%d", g_common.setComPar(1, 8, 2, 0x120, 0x160, g_args.size() > 4 ? IntArg(4) : 7, 1, 0, IntArg(1), IntArg(2), IntArg(3), g_handle));
    else if (cmd == "setcom" && !g_ethAddress.empty())
        std::printf("%d", g_common.setComParEx(1, 8, 3, 0x120, 0x160, 7, 1, 0, IntArg(1), IntArg(2), IntArg(3),
                                               g_ethAddress.c_str(), g_ethPort, 0, g_handle));
    else if (cmd == "setcom" && g_ecat)
        std::printf("%d", g_common.setComPar(1, 8, 4, 0x120, 0x160, 7, 1, 0, IntArg(1), IntArg(2), IntArg(3), g_handle));
    else if (cmd == "setcom")
        std::printf("%d", g_common.setComPar(g_com, 8, 1, 0, 0, 0, 0, 0, IntArg(1), IntArg(2), IntArg(3), g_handle));
    else if (cmd == "conneth")
        std::printf("%d", Export<ConnectEthernetFn>("ConnectEthernet", 70)(
                              Arg(1), IntArg(2), IntArg(3), 0, g_args.size() > 4 ? IntArg(4) : 200,
                              g_args.size() > 5 ? IntArg(5) : 20, g_args.size() > 6 ? IntArg(6) : 2, g_handle));
    else if (cmd == "open")
        std::printf("%d", g_common.openPort(g_handle));
    else if (cmd == "close")
        std::printf("%d", g_common.closePort(g_handle));
    else
        return false;
    return true;
}

struct Program {
    const char *usage;            // "name CONFIGFOLDER COMPORT ..."
    bool (*run)(const std::string &cmd);   // prints the result (no line end); false ends the loop
    void (*load)(int argc, char **argv) = nullptr;   // after loading the library, before openRVX
    void (*finish)() = nullptr;   // after the loop, before deleteRVX
    std::size_t lineSize = 4096;  // longest command line
};

// The program's main: 2 when the library or the controller cannot be made,
// else 0 once standard input ended or "run" returned false.
inline int Main(int argc, char **argv, const Program &program)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s < commands\n", program.usage);
        return 2;
    }
    g_dll = LoadLibraryA("tavi.dll");
    if (!g_dll) {
        std::fprintf(stderr, "tavi.dll: %lu\n", GetLastError());
        return 2;
    }
    const OpenRvxFn openRVX = Export<OpenRvxFn>("openRVX", 2);
    g_common.deleteRVX = Export<DeleteRvxFn>("deleteRVX", 4);
    g_common.setComPar = Export<SetComParFn>("setComPar", 9);
    g_common.setComParEx = Export<SetComParExFn>("setComParEx", 37);
    g_common.openPort = Export<PortFn>("openPort", 11);
    g_common.closePort = Export<PortFn>("closePort", 12);
    if (program.load)
        program.load(argc, argv);
    g_handle = openRVX(argv[1], nullptr);
    if (!g_handle) {
        std::fprintf(stderr, "openRVX failed\n");
        return 2;
    }
    g_can = std::strcmp(argv[2], "can") == 0;
    g_ecat = std::strcmp(argv[2], "ecat") == 0;
    if (std::strncmp(argv[2], "eth:", 4) == 0) {
        const char *port = std::strrchr(argv[2], ':');
        g_ethAddress.assign(static_cast<const char *>(argv[2] + 4), port);
        g_ethPort = std::atoi(port + 1);
    }
    g_com = g_can || g_ecat || !g_ethAddress.empty() ? 1 : std::atoi(argv[2]);
    std::vector<char> line(program.lineSize);
    std::printf("READY\n");
    std::fflush(stdout);
    while (std::fgets(line.data(), static_cast<int>(line.size()), stdin)) {
        g_args.clear();
        for (char *t = std::strtok(line.data(), " \t\r\n"); t; t = std::strtok(nullptr, " \t\r\n"))
            g_args.push_back(t);
        if (g_args.empty())
            continue;
        if (!program.run(g_args[0]))
            break;
        std::printf("\n");
        std::fflush(stdout);
    }
    if (program.finish)
        program.finish();
    if (g_handle)
        g_common.deleteRVX(g_handle, 1);
    FreeLibrary(g_dll);
    return 0;
}

}  // namespace host_loop
