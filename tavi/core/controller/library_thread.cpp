/*
 * Passes body and argument to a new thread in a heap block, which belongs to the starter until
 * CreateThread succeeds and to the thread afterwards.
 */
#include "tavi/core/controller/library_thread.h"

#include <new>

namespace tavi {
namespace {

struct ThreadStart {
    LibraryThreadBody body;
    void *argument;
    HMODULE module;
};

DWORD WINAPI LibraryThreadMain(void *p)
{
    // Copied to the stack so the block can be freed first: FreeLibraryAndExitThread does not
    // return, so nothing after it could clean up.
    ThreadStart start = *static_cast<ThreadStart *>(p);
    delete static_cast<ThreadStart *>(p);
    start.body(start.argument);
    FreeLibraryAndExitThread(start.module, 0);
    return 0;  // not reached
}

}  // namespace

bool StartLibraryThread(LibraryThreadBody body, void *argument)
{
    HMODULE module = nullptr;
    // With this flag alone the call adds a module reference, which both failure paths below must
    // give back.
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCSTR>(&LibraryThreadMain), &module))
        return false;
    ThreadStart *start = new (std::nothrow) ThreadStart{body, argument, module};
    if (!start) {
        FreeLibrary(module);
        return false;
    }
    HANDLE thread = CreateThread(nullptr, 0, LibraryThreadMain, start, 0, nullptr);
    if (!thread) {
        delete start;
        FreeLibrary(module);
        return false;
    }
    CloseHandle(thread);
    return true;
}

}  // namespace tavi
