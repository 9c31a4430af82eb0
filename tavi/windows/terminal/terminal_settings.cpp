/*
 * Joins a window placement and a history block into one byte record, and reads the two parts back
 * with a separate result for each.
 */
#include "tavi/windows/terminal/terminal_settings.h"

#include <cstring>
#include <string>

namespace tavi {

void EncodeTerminalSettings(const WindowPlacementRecord &placement, const TerminalHistory &history,
                            std::vector<std::uint8_t> *out)
{
    // Taken before the resize, so bytes already in the vector stay in front of the record.
    const std::size_t at = out->size();
    out->resize(at + kTerminalSettingsSize);
    EncodePlacement(placement, out->data() + at);
    history.Save(out->data() + at + kPlacementSize);
}

TerminalSettingsRead DecodeTerminalSettings(const std::uint8_t *data, std::size_t size, TerminalHistory *history)
{
    TerminalSettingsRead r;
    if (!data || size < kPlacementSize)
        return r;
    std::uint8_t placement[kPlacementSize];
    std::memcpy(placement, data, kPlacementSize);
    placement[0] = 44;  // the length field must be 44 for the placement to apply
    placement[1] = placement[2] = placement[3] = 0;
    std::string error;
    r.placementOk = DecodePlacement(placement, kPlacementSize, &r.placement, &error);
    // Runs even when the placement was refused; exactly 44 bytes leave 0 for Load, which returns
    // false.
    r.historyOk = history->Load(data + kPlacementSize, size - kPlacementSize);
    return r;
}

}  // namespace tavi
