/*
 * Edits a fixed buffer in place. Between calls 0 <= pos_ <= length_ <= 64 holds and text_[length_]
 * is 0, so Text() is a terminated string at all times.
 */
#include "tavi/windows/terminal/edit_line.h"

#include <cstring>

namespace tavi {

void EditLine::Clear()
{
    std::memset(text_, 0, sizeof text_);
    length_ = 0;
    pos_ = 0;
}

void EditLine::Set(const char *text)
{
    Clear();
    for (std::int32_t i = 0; text && text[i] && i < kMaxLength; ++i)
        text_[length_++] = text[i];
    pos_ = length_;
}

bool EditLine::Type(unsigned char c, bool insert)
{
    if (c == 0)
        return false;
    if (insert) {
        if (length_ >= kMaxLength)
            return false;
        // Moves the tail without its terminator, which is rewritten below. Typing x at caret 1 of
        // "abc" shifts "bc" and gives "axbc" with the caret at 2.
        std::memmove(text_ + pos_ + 1, text_ + pos_, static_cast<std::size_t>(length_ - pos_));
        text_[pos_++] = static_cast<char>(c);
        text_[++length_] = 0;
        return true;
    }
    if (pos_ >= kMaxLength)
        return false;
    text_[pos_++] = static_cast<char>(c);
    if (pos_ > length_) {
        length_ = pos_;
        text_[length_] = 0;
    }
    return true;
}

void EditLine::RemoveAt(std::int32_t i)
{
    // The count includes the terminator: removing index 1 of "abc" moves two bytes, 'c' and the
    // NUL. Callers must pass i below length_.
    std::memmove(text_ + i, text_ + i + 1, static_cast<std::size_t>(length_ - i));
    text_[--length_] = 0;
}

bool EditLine::Backspace()
{
    if (pos_ == 0)
        return false;
    RemoveAt(--pos_);
    return true;
}

bool EditLine::Delete()
{
    if (pos_ >= length_)
        return false;
    RemoveAt(pos_);
    return true;
}

bool EditLine::Left()
{
    if (pos_ == 0)
        return false;
    --pos_;
    return true;
}

bool EditLine::Right()
{
    if (pos_ >= length_)
        return false;
    ++pos_;
    return true;
}

}  // namespace tavi
