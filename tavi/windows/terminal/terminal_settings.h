// A terminal's settings record: its window placement (44 bytes) and its
// history block (3250 bytes), 3294 bytes in all.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tavi/windows/placement/window_placement.h"
#include "tavi/windows/terminal/terminal_history.h"

namespace tavi {

constexpr std::size_t kTerminalSettingsSize = kPlacementSize + TerminalHistory::kBlockSize;

void EncodeTerminalSettings(const WindowPlacementRecord &placement, const TerminalHistory &history,
                            std::vector<std::uint8_t> *out);

struct TerminalSettingsRead {
    bool placementOk = false;  // a usable placement (length field taken as 44)
    WindowPlacementRecord placement;
    bool historyOk = false;    // a whole history block was read into the history
};

// Reads what there is: the placement when 44 bytes arrived and they make a
// sound placement, the history when its whole block follows.
TerminalSettingsRead DecodeTerminalSettings(const std::uint8_t *data, std::size_t size, TerminalHistory *history);

}  // namespace tavi
