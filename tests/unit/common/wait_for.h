// How the Windows tests wait for what another thread does: they look at a
// condition until it holds, with a limit so generous that only a fault, never
// a slow or loaded machine, runs it out. A fixed sleep is no substitute: it is
// too short on a busy machine and needlessly long on an idle one.
#pragma once
#include <windows.h>

namespace tavi::test {

constexpr DWORD kWaitLimitMs = 30000;

// Polls condition() about every millisecond; true as soon as it holds, false
// when it still does not after limitMs (it is looked at once more at the end,
// so a thread that was held up past the limit is not misjudged).
template <class Condition>
bool WaitFor(Condition condition, DWORD limitMs = kWaitLimitMs)
{
    const DWORD start = GetTickCount();
    for (;;) {
        if (condition())
            return true;
        if (GetTickCount() - start > limitMs)
            return condition();
        Sleep(1);
    }
}

}  // namespace tavi::test
