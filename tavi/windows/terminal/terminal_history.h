// A terminal's history of entered lines: 50 entries of 65 bytes, entry 49
// the newest, browsed with Up and Down and searched with Ctrl+R; saved as
// one block of 3250 bytes in the terminal's settings file.
#pragma once
#include <cstddef>
#include <cstdint>

namespace tavi {

class TerminalHistory {
public:
    static constexpr std::int32_t kEntries = 50;
    static constexpr std::int32_t kEntrySize = 65;
    static constexpr std::size_t kBlockSize = kEntries * kEntrySize;  // 3250
    // The browsing position while the user is not browsing.
    static constexpr std::int32_t kNotBrowsing = kEntries;

    TerminalHistory();

    const char *Entry(std::int32_t i) const;  // "" outside 0..49
    std::int32_t Position() const { return position_; }
    void StopBrowsing() { position_ = kNotBrowsing; }

    // Stores an entered line as entry 49 (entry 0 drops out), unless it is
    // empty or equal to entry 49. Returns true when it was stored.
    bool Add(const char *line);

    // Up: from a position above 0 the position goes down by one and that
    // entry is returned (from kNotBrowsing the newest, entry 49). Down: from
    // a position of 48 or less it goes up by one. Null when nothing moves.
    const char *Up();
    const char *Down();

    // The newest entry that begins with prefix (an empty prefix matches
    // entry 49); -1 when none does.
    std::int32_t Search(const char *prefix) const;

    // The saved block. Loading takes a whole block only (false, history
    // unchanged, for fewer bytes) and terminates every entry, whatever the
    // file held.
    void Save(std::uint8_t out[kBlockSize]) const;
    bool Load(const std::uint8_t *data, std::size_t size);

private:
    char entries_[kEntries][kEntrySize];
    std::int32_t position_ = kNotBrowsing;
};

}  // namespace tavi
