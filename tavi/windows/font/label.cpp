/*
 * Keeps a label's text, length and anchor in step and derives its rectangle from them and the
 * font. Init has to come first, because SetTextQuiet does nothing on a label without a buffer,
 * which is also the state after Free.
 */
#include "tavi/windows/font/label.h"

#include <algorithm>
#include <cstring>

#include "tavi/core/text/text.h"

namespace tavi {

void STRW::Init(const char *newText, std::int32_t ax, std::int32_t ay, Color color, std::int32_t labelFlags,
                Color resolvedBackground, std::int32_t bufferCapacity, const FontMetrics *labelFont)
{
    page = kNoPage;
    capacity = std::max(bufferCapacity, 1);
    text.reset(new char[static_cast<std::size_t>(capacity)]());
    // The anchor is held in 16 bits, so coordinates must lie within -32768 .. 32767.
    x = static_cast<std::int16_t>(ax);
    y = static_cast<std::int16_t>(ay);
    textColor = color;
    background = resolvedBackground;
    flags = labelFlags;
    numberFormat = 0;
    font = labelFont;
    SetTextQuiet(newText);
}

void STRW::Free()
{
    text.reset();
    capacity = 0;
    length = 0;
}

void STRW::SetTextQuiet(const char *newText)
{
    if (!text || capacity < 1)
        return;
    CopyText(text.get(), static_cast<std::size_t>(capacity), newText);
    // Counted in the buffer, not in newText, so it matches the cut text: capacity 4 and "12345"
    // give "123" and length 3.
    length = static_cast<std::int32_t>(std::strlen(text.get()));
}

Rect STRW::GetRect() const
{
    if (font == nullptr)
        return Rect{x, y, x, y};
    const std::int32_t w = font->TextWidth(Text(), length, numberFormat != 0);
    return LabelRect(x, y, flags, w, font->CellHeight());
}

Rect STRW::MoveTo(std::int32_t ax, std::int32_t ay)
{
    const Rect old = GetRect();
    x = static_cast<std::int16_t>(ax);
    y = static_cast<std::int16_t>(ay);
    return old;
}

}  // namespace tavi
