// The library's banner text, returned by ver.
#pragma once
#include <cstddef>

namespace tavi {

class Banner {
public:
    static constexpr std::size_t kSize = 64;
    // "Olvantrix TAVI DLL 1.14" followed by two blanks.
    Banner();
    const char *Text() const { return text_; }
    // Appends " (MFC)" unless it is there already. The text is grown so that
    // a reader on another thread sees either the old or the new text.
    void MarkGuiThread();

private:
    char text_[kSize];
};

}  // namespace tavi
