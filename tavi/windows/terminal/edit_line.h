// The edit line of a terminal's prompt: at most 64 characters and a caret
// position inside them, with insert and overwrite typing and the edit keys.
#pragma once
#include <cstdint>

namespace tavi {

class EditLine {
public:
    static constexpr std::int32_t kMaxLength = 64;
    static constexpr std::int32_t kCapacity = kMaxLength + 1;

    EditLine() { Clear(); }

    const char *Text() const { return text_; }
    std::int32_t Length() const { return length_; }
    // The caret, as characters from the start of the text (0 .. Length()).
    std::int32_t Pos() const { return pos_; }

    void Clear();
    // Replaces the text (cut to 64 characters); the caret goes to its end.
    void Set(const char *text);

    // A typed character. Insert mode: a full line takes nothing more, the
    // characters from the caret on move right. Overwrite mode: the character
    // under the caret is replaced, at the end it is appended; at the end of
    // a full line nothing is stored. Returns true when the text changed.
    bool Type(unsigned char c, bool insert);
    // Remove the character before / under the caret. True when one was.
    bool Backspace();
    bool Delete();
    void Home() { pos_ = 0; }
    void End() { pos_ = length_; }
    bool Left();
    bool Right();

private:
    void RemoveAt(std::int32_t i);

    char text_[kCapacity];
    std::int32_t length_ = 0;
    std::int32_t pos_ = 0;
};

}  // namespace tavi
