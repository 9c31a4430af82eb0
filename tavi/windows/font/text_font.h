// The two fonts through which the library draws its own text, and the
// drawing of text labels (STRW).
//
// textFont: 256 glyphs of fixed cells in a 1-bit bitmap held by a memory
// device context; a text is drawn by copying glyph cells (BitBlt), so ink
// takes the destination's text colour and paper its background colour. The
// built-in 8 x 12 set is used for cells of 8 x 12; other sizes read a glyph
// file, or are rendered from Arial when there is none. textFontArial has the
// same interface over a proportional system font (TextOut with widths
// measured once).
//
// The shared glyph font (8 x 12) and the shared label font (Arial 15) live
// from their first use until FreeSharedFonts.
#pragma once
#include <windows.h>

#include <cstdint>

#include "tavi/windows/font/font_metrics.h"
#include "tavi/windows/font/label.h"
#include "tavi/windows/font/text_layout.h"

namespace tavi {

class textFont : public FontMetrics {
public:
    // window only lends a device context for compatibility (null: the
    // screen). Cell sides are kept within 1 .. 64. With reportMissing a
    // missing or unusable glyph file is reported in a message box.
    textFont(HWND window, const char *fileName, int cellWidth, int cellHeight, bool reportMissing);
    ~textFont() override;
    textFont(const textFont &) = delete;
    textFont &operator=(const textFont &) = delete;

    // False when the memory device contexts could not be made (nothing is
    // drawn then).
    bool Ok() const { return glyphDC_ != nullptr; }

    virtual void DrawText(HDC dc, int x, int y, const char *text, int length, bool rightToLeft);
    virtual std::int32_t TextWidth(const char *text, std::int32_t length, bool numberFormat) const override;
    std::int32_t CellHeight() const override { return cellHeight_; }
    std::int32_t CellWidth() const override { return cellWidth_; }

    // A NUL-terminated text, left to right.
    void DrawString(HDC dc, int x, int y, const char *text);
    // The one glyph cell of code at (x, y): no alignment, no offset.
    void DrawGlyph(HDC dc, int x, int y, unsigned char code);
    // Alignment and vertical offset from label flags; 0 resets both.
    void SetAlignment(std::int32_t flags);
    const FontAlignment &Alignment() const { return alignment_; }
    // Digits right-aligned at *x in groups of three with separators; *x is
    // moved to the number's left edge.
    void DrawDigitGroups(HDC dc, const char *digits, int *x, int y);
    // A text whose digit runs are grouped; returns the x after the text.
    virtual int DrawNumberText(HDC dc, const char *text, int x, int y);
    // Fills the glyph bitmap from the system's Arial font.
    void RenderGlyphsFromArial();

    HDC GlyphDC() const { return glyphDC_; }
    DWORD RasterOp() const { return rop_; }
    // True when the glyphs came from a glyph file (not built in, not Arial).
    bool FromFile() const { return fromFile_; }

protected:
    // For textFontArial: no glyph bitmap.
    explicit textFont(HFONT font);

    int cellWidth_ = 8;
    int cellHeight_ = 12;
    HFONT font_ = nullptr;  // not owned
    FontAlignment alignment_;

private:
    void BuildBitmaps(HWND window, const std::uint8_t *bits);

    HDC glyphDC_ = nullptr;
    HBITMAP glyphBitmap_ = nullptr;
    HGDIOBJ oldGlyphBitmap_ = nullptr;
    HDC separatorDC_ = nullptr;
    HBITMAP separatorBitmap_ = nullptr;
    HGDIOBJ oldSeparatorBitmap_ = nullptr;
    DWORD rop_ = SRCCOPY;
    bool fromFile_ = false;
};

class textFontArial : public textFont {
public:
    // Measures font in a device context of window (null: the screen).
    textFontArial(HWND window, HFONT font);

    void DrawText(HDC dc, int x, int y, const char *text, int length, bool rightToLeft) override;
    std::int32_t TextWidth(const char *text, std::int32_t length, bool numberFormat) const override;
    int DrawNumberText(HDC dc, const char *text, int x, int y) override;
    HFONT FontHandle() const { return font_; }
    const ProportionalFontMetrics &Widths() const { return widths_; }

private:
    ProportionalFontMetrics widths_;
};

// ---- shared fonts
// The 8 x 12 glyph font (made on first use, under the registration lock).
textFont *SharedGlyphFont();
// Arial 15 over SharedArialFont(); null when that font is missing.
textFontArial *SharedLabelFont();
void FreeSharedFonts();

// ---- labels
// STRW::Init with the background resolved (1..20: a system colour) and a
// null font meaning the shared label font, or the glyph font without one.
void InitLabel(STRW *label, const char *text, int x, int y, COLORREF textColor, std::int32_t flags,
               COLORREF background, std::int32_t capacity, textFont *font);
// The label's font as a drawing font (null when it has none).
textFont *LabelFont(const STRW &label);
void DrawLabel(HDC dc, const STRW &label);
void InvalidateLabel(const STRW &label, HWND window);
// Replaces the text and invalidates the old and the new rectangle.
void SetLabelText(STRW *label, const char *text, HWND window);
void SetLabelTextAndColor(STRW *label, const char *text, COLORREF color, HWND window);
// Moves the label, fills what it no longer covers with color, draws it
// at the new place when draw is set.
void MoveLabel(HDC dc, STRW *label, int x, int y, bool draw, COLORREF color);

// Fills the part of oldRect that newRect no longer covers (both with their
// right and bottom edges inside).
void FillExposedArea(HDC dc, COLORREF color, const Rect &oldRect, const Rect &newRect);

}  // namespace tavi
