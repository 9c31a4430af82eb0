// What a label needs to know of a font to measure a text: the width of a
// text and the cell height. textFont (fixed cells) and textFontArial (a width
// per character) both answer it.
#pragma once
#include <cstdint>

#include "tavi/windows/font/text_layout.h"

namespace tavi {

class FontMetrics {
public:
    virtual ~FontMetrics() = default;
    virtual std::int32_t TextWidth(const char *text, std::int32_t length, bool numberFormat) const = 0;
    virtual std::int32_t CellHeight() const = 0;
    virtual std::int32_t CellWidth() const = 0;
};

// Fixed cells of w x h pixels; digit groups add their separator gaps.
class FixedFontMetrics : public FontMetrics {
public:
    FixedFontMetrics(std::int32_t cellWidth, std::int32_t cellHeight) : w_(cellWidth), h_(cellHeight) {}
    std::int32_t TextWidth(const char *text, std::int32_t length, bool numberFormat) const override
    {
        return FixedTextWidth(text, length, w_, numberFormat);
    }
    std::int32_t CellHeight() const override { return h_; }
    std::int32_t CellWidth() const override { return w_; }

private:
    std::int32_t w_, h_;
};

// A proportional font measured once: one width byte per code 0..255 (the
// character's A + B + C widths, clamped to 0..255), the font's height as
// cell height and cell width 0. The number format is ignored.
class ProportionalFontMetrics : public FontMetrics {
public:
    explicit ProportionalFontMetrics(std::int32_t height = 0) : h_(height) {}
    void SetHeight(std::int32_t h) { h_ = h; }
    // Stores a measured width, clamped to what one byte holds.
    void SetWidth(unsigned char code, std::int32_t abcWidth)
    {
        widths_[code] = static_cast<std::uint8_t>(abcWidth < 0 ? 0 : (abcWidth > 255 ? 255 : abcWidth));
    }
    std::int32_t Width(unsigned char code) const { return widths_[code]; }
    std::int32_t TextWidth(const char *text, std::int32_t length, bool) const override
    {
        std::int32_t w = 0;
        for (std::int32_t i = 0; text && i < length; ++i)
            w += widths_[static_cast<unsigned char>(text[i])];
        return w;
    }
    std::int32_t CellHeight() const override { return h_; }
    std::int32_t CellWidth() const override { return 0; }

private:
    std::int32_t h_;
    std::uint8_t widths_[256] = {};
};

}  // namespace tavi
