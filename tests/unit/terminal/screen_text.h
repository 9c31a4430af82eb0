// The text of a screen line as a reader sees it: up to the first NUL or the
// CR LF cells, without trailing blanks.
#pragma once
#include <string>

#include "tavi/windows/textscreen/text_screen.h"

namespace tavi {

inline std::string LineAt(const TextScreen &s, std::int32_t line)
{
    std::string t = s.LineText(line);
    const std::size_t end = t.find_first_of(std::string("\0\r", 2));
    if (end != std::string::npos)
        t.resize(end);
    while (!t.empty() && t.back() == ' ')
        t.pop_back();
    return t;
}

}  // namespace tavi
