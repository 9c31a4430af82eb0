// The message ring of a terminal: any thread posts coloured lines into it,
// the window's thread takes them out and shows them. A ring of n entries
// holds the n newest lines not yet shown; a line posted into a full ring
// drops the oldest one waiting, which is counted as lost and reported with
// the next lines taken out. Posting never blocks on the window.
//
// The ring's lock is a leaf lock: it is held only while one line is stored
// or while the waiting lines are copied out, and nothing else is locked or
// called under it.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace tavi {

class LineRing {
public:
    struct Line {
        std::int32_t kind = 0;      // 0 plain, 1 message
        // Cell attribute: the palette index of the text colour, and in the
        // high nibble that of its background (0, the screen's own, for
        // most lines).
        std::uint8_t color = 0;
        std::string text;
    };

    static constexpr std::int32_t kMaxSize = 65536;

    // size entries (0 .. kMaxSize) of lines up to columns - 1 characters
    // (columns at least 2).
    LineRing(std::int32_t size, std::int32_t columns);

    // Stores a line (cut to columns - 1 characters). Returns false when the
    // ring has no entries.
    bool Post(const char *text, std::uint8_t color, std::int32_t kind);
    // Takes every waiting line out, oldest first, and the count of lines
    // lost since the last take (which starts again at 0).
    std::vector<Line> Take(std::int32_t *lost);
    // Replaces the ring by one of size entries; waiting lines and the lost
    // count are dropped.
    void Resize(std::int32_t size);

    std::int32_t Size() const;
    std::int32_t Waiting() const;

private:
    mutable std::mutex lock_;
    std::int32_t columns_;
    std::vector<char> texts_;   // size x columns bytes
    std::vector<Line> meta_;    // kind and colour per entry (text unused)
    std::int32_t size_ = 0;
    std::int32_t read_ = 0;     // oldest waiting entry
    std::int32_t count_ = 0;    // waiting entries
    std::int32_t lost_ = 0;
};

}  // namespace tavi
