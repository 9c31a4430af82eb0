// Runs the program slot exports on one controller, reading one command per
// line from standard input and answering one line each (after "READY"):
//
//   runhxp                 RunHxp: "ok"
//   runappl NAME           RunAppl: the slot
//   killhxp CLOSE          KillHxp: its result
//   killappl SLOT CLOSE    KillAppl: its result
//   running SLOT           "1" while the slot's program runs, else "0"
//   tid                    this thread's id (the library thread without a GUI thread)
//   cd FOLDER              makes FOLDER the current folder: "ok" or "fail"
//   compile SOURCE SLAVE O1 O2   the compiler on SOURCE: 1 when started, else 0
//   compiler NAME          the compiler program's name
//   edit FILE FOLDER SLAVE OPTION   OpenInEditor: its result
//   editsrc SLAVE OPTION FILE...    EditProgramSource (the file may hold blanks): its result
//   mainsrc SLAVE          ReadFstMainFile: "R|main source|list"
//   compilemain SLAVE MODE CompileMainProgram: its result
//   delete                 deleteRVX(h, 0): the milliseconds it took; no
//                          further command may use the controller
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#define TAVI_BUILD
#include "tavi.h"
#include "tavi/core/loader/main_source.h"
#include "tavi/core/programs/tool_programs.h"
#include "tests/host/common/static_host.h"

namespace {

void *g_handle = nullptr;
tavi::COMHAND *g_com = nullptr;

std::string Run(const std::vector<std::string> &a)
{
    auto num = [&](std::size_t i) { return i < a.size() ? std::atoi(a[i].c_str()) : 0; };
    const std::string &c = a[0];
    if (c == "runhxp") {
        RunHxp(g_handle);
        return "ok";
    }
    if (c == "runappl" && a.size() > 1)
        return std::to_string(RunAppl(a[1].c_str(), g_handle));
    if (c == "killhxp")
        return std::to_string(KillHxp(g_handle, num(1)));
    if (c == "killappl")
        return std::to_string(KillAppl(num(1), g_handle, num(2)));
    if (c == "running")
        return g_com->ProgramSlotRunning(num(1)) ? "1" : "0";
    if (c == "tid")
        return std::to_string(GetCurrentThreadId());
    if (c == "cd" && a.size() > 1)
        return SetCurrentDirectoryA(a[1].c_str()) ? "ok" : "fail";
    if (c == "compile" && a.size() > 4)
        return std::to_string(g_com->CompileProgram(a[1].c_str(), num(2), num(3), num(4)));
    if (c == "compiler" && a.size() > 1) {
        tavi::Tools().compiler = a[1];
        return "ok";
    }
    if (c == "edit" && a.size() > 4)
        return std::to_string(tavi::OpenInEditor(a[1].c_str(), a[2].c_str(), num(3), num(4)));
    if (c == "editsrc" && a.size() > 3) {
        std::string file = a[3];
        for (std::size_t i = 4; i < a.size(); ++i)
            file += " " + a[i];
        return std::to_string(tavi::EditProgramSource(file.c_str(), num(1), *g_com, num(2)));
    }
    if (c == "mainsrc") {
        char source[400], list[400];
        const int r = tavi::ReadFstMainFile(source, sizeof source, list, sizeof list, num(1), *g_com);
        return std::to_string(r) + "|" + source + "|" + list;
    }
    if (c == "compilemain")
        return std::to_string(tavi::CompileMainProgram(*g_com, num(1), num(2)));
    if (c == "delete") {
        const DWORD start = GetTickCount();
        deleteRVX(g_handle, 0);
        g_handle = nullptr;
        g_com = nullptr;
        return std::to_string(GetTickCount() - start);
    }
    return "unknown";
}

}  // namespace

void PumpMessages()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
}

int main(int argc, char **argv)
{
    g_com = static_host::OpenController(argc, argv, 2, "proghost CONFIGFOLDER", &g_handle);
    if (!g_com)
        return 2;
    static_host::CommandLoop(Run, PumpMessages);
    if (g_handle)
        deleteRVX(g_handle, 1);
    return 0;
}
