// Whether the library is being unloaded by FreeLibrary. While it is, the
// loader lock is held: a thread that ends cannot finish ending until the
// unload returns, so stops rely on the thread's own end signal and never
// wait for the thread handle at length.
#pragma once

namespace tavi {

bool InLoaderShutdown();
void SetLoaderShutdown(bool on);

}  // namespace tavi
