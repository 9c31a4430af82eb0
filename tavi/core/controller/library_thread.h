// Detached threads that keep the library loaded while they run: the thread
// holds a reference on the module that contains this code and drops it as
// its very last step (FreeLibraryAndExitThread), so a host that frees the
// library while such a thread runs only unmaps it once the thread is gone.
#pragma once
#include <windows.h>

namespace tavi {

using LibraryThreadBody = void (*)(void *argument);

// Starts body(argument) on a new thread of normal priority. False when the
// thread cannot be made; body is then not called and argument stays the
// caller's.
bool StartLibraryThread(LibraryThreadBody body, void *argument);

}  // namespace tavi
