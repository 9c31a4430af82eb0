#include "tavi/windows/panel/panel_commands.h"

namespace tavi {

namespace {
constexpr std::uint32_t kWmCommand = 0x0111;
constexpr std::uint32_t kWmHScroll = 0x0114;
constexpr std::uint32_t kWmVScroll = 0x0115;
}  // namespace

std::int32_t PanelCommands::AddButton(PanelCallback callback, std::intptr_t click, std::intptr_t press,
                                      std::intptr_t release)
{
    const std::int32_t n = Count();
    entries_.push_back({callback, click});
    entries_.push_back({press == kNoCommand ? nullptr : callback, press});
    entries_.push_back({release == kNoCommand ? nullptr : callback, release});
    return n;
}

std::int32_t PanelCommands::AddEditField(PanelCallback callback, std::intptr_t argument)
{
    const std::int32_t n = Count();
    entries_.push_back({callback, argument});
    entries_.push_back({nullptr, argument});
    return n;
}

bool PanelCommands::Dispatch(std::int32_t index, void *panel)
{
    if (index < 0 || index >= Count())
        return false;
    last_ = index;
    const Entry &e = entries_[static_cast<std::size_t>(index)];
    if (e.callback)
        e.callback(panel, e.argument);
    return true;
}

std::int32_t PanelCommandIndex(std::uint32_t message, std::uintptr_t wParam, std::int32_t childId)
{
    if (message >= kFieldMessageFirst && message <= kFieldMessageLast)
        return static_cast<std::int32_t>(message - kFieldMessageFirst);
    if (message == kWmCommand) {
        if (wParam < kButtonIdFirst || wParam - kButtonIdFirst > 0x7FFFFFFF)
            return -1;
        return static_cast<std::int32_t>(wParam - kButtonIdFirst);
    }
    if ((message == kWmHScroll || message == kWmVScroll) && childId != 0) {
        const std::int64_t i = static_cast<std::int64_t>(childId) - kScrollIdFirst;
        return i >= 0 ? static_cast<std::int32_t>(i) : -1;
    }
    return -1;
}

std::int32_t NextFocusField(const std::vector<FocusField> &fields, std::int32_t current, bool forward)
{
    const auto n = static_cast<std::int32_t>(fields.size());
    if (current < 0 || current >= n)
        return -1;
    std::int32_t i = current;
    for (std::int32_t step = 0; step < n; ++step) {
        i = forward ? (i + 1) % n : (i + n - 1) % n;
        const FocusField &f = fields[static_cast<std::size_t>(i)];
        if (f.enabled && f.writable && f.onPage && f.inClient)
            return i;
    }
    return -1;
}

}  // namespace tavi
