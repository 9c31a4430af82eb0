/*
 * A bounded queue of text lines under one lock: Post appends, Take empties it in order. When it is
 * full the oldest line gives way and is counted as lost. Texts lie in one flat array, columns_
 * bytes per slot, with kind and color at the same index in meta_.
 */
#include "tavi/windows/terminal/line_ring.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace tavi {

LineRing::LineRing(std::int32_t size, std::int32_t columns) : columns_(std::max(columns, 2)) { Resize(size); }

void LineRing::Resize(std::int32_t size)
{
    size = std::clamp(size, 0, kMaxSize);
    // The new buffers are allocated before the lock is taken, and the old ones are freed after its
    // release. Waiting lines and the lost count are discarded.
    std::vector<char> texts(static_cast<std::size_t>(size) * static_cast<std::size_t>(columns_), 0);
    std::vector<Line> meta(static_cast<std::size_t>(size));
    std::lock_guard<std::mutex> g(lock_);
    texts_.swap(texts);
    meta_.swap(meta);
    size_ = size;
    read_ = count_ = lost_ = 0;
}

bool LineRing::Post(const char *text, std::uint8_t color, std::int32_t kind)
{
    std::lock_guard<std::mutex> g(lock_);
    if (size_ == 0)
        return false;
    // With size 3 and read_ at 2, the oldest line is dropped, read_ becomes 0 and the new line
    // goes to (0 + 2) % 3 = 2, the slot just freed.
    if (count_ == size_) {
        read_ = (read_ + 1) % size_;
        --count_;
        if (lost_ < INT32_MAX)
            ++lost_;
    }
    const std::int32_t at = (read_ + count_) % size_;
    char *t = &texts_[static_cast<std::size_t>(at) * columns_];
    std::size_t n = 0;
    for (; text && text[n] && n < static_cast<std::size_t>(columns_ - 1); ++n)
        t[n] = text[n];
    t[n] = 0;
    meta_[at].kind = kind;
    meta_[at].color = color;
    ++count_;
    return true;
}

std::vector<LineRing::Line> LineRing::Take(std::int32_t *lost)
{
    std::vector<Line> out;
    std::lock_guard<std::mutex> g(lock_);
    out.reserve(static_cast<std::size_t>(count_));
    for (; count_ > 0; --count_, read_ = (read_ + 1) % size_) {
        Line l = meta_[read_];
        l.text = &texts_[static_cast<std::size_t>(read_) * columns_];
        out.push_back(std::move(l));
    }
    if (lost)
        *lost = lost_;
    // Cleared even when the caller passed no lost pointer, so each count covers the time since the
    // previous Take or Resize.
    lost_ = 0;
    return out;
}

std::int32_t LineRing::Size() const
{
    std::lock_guard<std::mutex> g(lock_);
    return size_;
}

std::int32_t LineRing::Waiting() const
{
    std::lock_guard<std::mutex> g(lock_);
    return count_;
}

}  // namespace tavi
