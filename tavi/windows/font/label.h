// The text label record (STRW) that dialogs and panels keep in their label
// lists: text in an owned buffer, anchor, colours, alignment flags, number
// format and the font that measures and draws it. This part holds the record
// and its measuring; drawing and invalidating belong to the window layer.
#pragma once
#include <cstdint>
#include <memory>

#include "tavi/windows/draw/rect.h"
#include "tavi/windows/font/font_metrics.h"

namespace tavi {

// A label background from 1 to 20 names a system colour by its index.
inline bool IsSystemColorIndex(Color background) { return background >= 1 && background <= 20; }

struct STRW {
    static constexpr std::int32_t kNoPage = -100;

    std::int32_t page = kNoPage;
    std::unique_ptr<char[]> text;   // capacity bytes, always terminated
    std::int32_t capacity = 0;      // including the terminator
    std::int16_t x = 0, y = 0;      // anchor in client pixels
    Color textColor = 0;
    Color background = 0;           // already resolved from a system colour index
    std::int32_t flags = 0;         // LabelFlags
    std::int32_t length = 0;
    std::int32_t numberFormat = 0;
    const FontMetrics *font = nullptr;  // not owned

    // Fills the label. A capacity below 1 still gives a terminated empty
    // buffer; the text is cut to capacity - 1 characters. The page becomes
    // kNoPage and the number format 0.
    void Init(const char *newText, std::int32_t ax, std::int32_t ay, Color color, std::int32_t labelFlags,
              Color resolvedBackground, std::int32_t bufferCapacity, const FontMetrics *labelFont);
    void Free();
    // Replaces the text (cut to capacity - 1 characters); length = strlen.
    void SetTextQuiet(const char *newText);
    const char *Text() const { return text ? text.get() : ""; }
    // The bounding rectangle (right and bottom are the first pixels outside);
    // empty at the anchor without a font.
    Rect GetRect() const;
    // Moves the anchor; returns the rectangle before the move (fill what the
    // new GetRect() no longer covers, ExposedArea).
    Rect MoveTo(std::int32_t ax, std::int32_t ay);
};

}  // namespace tavi
