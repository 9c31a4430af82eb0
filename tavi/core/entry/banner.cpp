#include "tavi/core/entry/banner.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace tavi {
namespace {
const char kProduct[] = "Olvantrix TAVI DLL 1.14";
const char kGuiSuffix[] = " (MFC)";
}  // namespace

Banner::Banner()
{
    std::snprintf(text_, sizeof text_, "%s  %s", kProduct, "");
}

void Banner::MarkGuiThread()
{
    std::size_t n = std::strlen(text_);
    std::size_t s = sizeof kGuiSuffix - 1;
    if (n >= s && std::strcmp(text_ + n - s, kGuiSuffix) == 0)
        return;
    if (n + s + 1 > sizeof text_)
        return;
    // Everything after the terminator first, then the terminator itself.
    std::memcpy(text_ + n + 1, kGuiSuffix + 1, s);  // the rest and its terminator
    std::atomic_thread_fence(std::memory_order_release);
    text_[n] = kGuiSuffix[0];
}

}  // namespace tavi
