/*
 * Draws text on a Windows device context with fixed bitmap glyphs or a proportional system font,
 * and keeps text labels painted. The textFont constructor picks a source of glyph bits, and
 * BuildBitmaps puts them in one memory device context and the separator mark in another. Drawing
 * asks the layout functions for a plan and copies cells from there. textFontArial replaces
 * measuring and text drawing and has no bitmaps. Alignment is state of the font, not an argument,
 * so DrawLabel sets it from the label before drawing.
 */
#include "tavi/windows/font/text_font.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/winlib/gdi.h"
#include "tavi/core/entry/app_state.h"
#include "tavi/core/msgbox/msgbox.h"
#include "tavi/core/util/settings.h"
#include "tavi/core/util/window_util.h"
#include "tavi/windows/draw/exposed_area.h"
#include "tavi/windows/font/builtin_glyphs.h"
#include "tavi/windows/font/glyph_file_path.h"
#include "tavi/windows/font/glyph_set.h"

namespace tavi {
namespace {

// Keeps each side in the range FileSize accepts, so the expected file size in the constructor is
// never 0.
int ClampSide(int v) { return v < 1 ? 1 : (v > GlyphSet::kMaxCellSide ? GlyphSet::kMaxCellSide : v); }

bool FileExists(const char *path)
{
    // The call succeeds for folders too, so a folder with the glyph file's name has to be ruled
    // out.
    const DWORD a = GetFileAttributesA(path);
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// Reads at most limit + 1 bytes, so a file longer than a glyph file shows.
bool ReadWholeFile(const char *path, std::size_t limit, std::vector<std::uint8_t> *out)
{
    HANDLE f = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return false;
    // For 8 x 16 cells the limit is 4096, so a longer file yields 4097 bytes and fails the exact
    // size test in FromFileData.
    out->assign(limit + 1, 0);
    std::size_t total = 0;
    while (total < out->size()) {
        DWORD got = 0;
        // The end of the file shows as success with 0 bytes. A read error ends the loop the same
        // way and leaves a shorter count for the caller's size test.
        if (!ReadFile(f, out->data() + total, static_cast<DWORD>(out->size() - total), &got, nullptr) || got == 0)
            break;
        total += got;
    }
    CloseHandle(f);
    out->resize(total);
    return true;
}

}  // namespace

textFont::textFont(HWND window, const char *fileName, int cellWidth, int cellHeight, bool reportMissing)
    : cellWidth_(ClampSide(cellWidth)), cellHeight_(ClampSide(cellHeight))
{
    // These cells return before any file is looked for, so fileName and reportMissing have no
    // effect on them.
    if (cellWidth_ == 8 && cellHeight_ == 12) {
        BuildBitmaps(window, kBuiltinGlyphs);
        return;
    }
    char folder[kSettingSize] = {};
    // Any answer but 1 counts as no folder, which makes GlyphFilePath use the bare name.
    const bool haveFolder = ReadSetting("Environment", "RVX_BMM", folder) == 1;
    char path[kMaxPathSize] = {};
    GlyphFilePath(haveFolder ? folder : nullptr, fileName ? fileName : "", &FileExists, path, sizeof path);

    const std::size_t size = GlyphSet::FileSize(cellWidth_, cellHeight_);
    std::vector<std::uint8_t> data;
    GlyphSet glyphs;
    std::string error;
    const bool opened = ReadWholeFile(path, size, &data);
    const bool usable = opened && GlyphSet::FromFileData(data.data(), data.size(), cellWidth_, cellHeight_, &glyphs,
                                                          &error);
    if (usable) {
        fromFile_ = true;
        BuildBitmaps(window, glyphs.Bits());
        return;
    }
    if (reportMissing) {
        char text[kMaxPathSize + 64];
        if (!opened)
            std::snprintf(text, sizeof text, "Can't find file %s", path);
        else  // a short file would leave black cells, a longer one is another font
            std::snprintf(text, sizeof text, "Not a glyph file of %dx%d cells: %s", cellWidth_, cellHeight_, path);
        ShowBox(text, "ERROR", MB_TASKMODAL | MB_ICONERROR);
    }
    // The white bitmap must exist first, because RenderGlyphsFromArial draws into the one
    // BuildBitmaps has selected.
    const GlyphSet blank = GlyphSet::Blank(cellWidth_, cellHeight_);
    BuildBitmaps(window, blank.Bits());
    RenderGlyphsFromArial();
}

// No device contexts are made, so Ok() is false and DrawGlyph does nothing; the derived
// constructor measures the height.
textFont::textFont(HFONT font) : cellWidth_(0), cellHeight_(0), font_(font) {}

void textFont::BuildBitmaps(HWND window, const std::uint8_t *bits)
{
    winlib::ClientDC screen(window);
    glyphDC_ = CreateCompatibleDC(screen.Get());
    // All cells lie in one row: 8-pixel cells make a strip 2048 pixels wide. CreateBitmap wants
    // rows of whole 16-bit words, which cellWidth_ * 32 bytes always are.
    glyphBitmap_ = CreateBitmap(256 * cellWidth_, cellHeight_, 1, 1, bits);
    separatorDC_ = CreateCompatibleDC(screen.Get());
    separatorBitmap_ = CreateBitmap(kDigitSeparatorWidth, cellHeight_, 1, 1, nullptr);
    // Keeps all four objects or none, so that a non-null glyphDC_ means the whole set is there.
    // Nothing is selected yet, so the objects can be deleted in any order.
    if (!glyphDC_ || !glyphBitmap_ || !separatorDC_ || !separatorBitmap_) {
        if (glyphDC_)
            DeleteDC(glyphDC_);
        if (separatorDC_)
            DeleteDC(separatorDC_);
        if (glyphBitmap_)
            DeleteObject(glyphBitmap_);
        if (separatorBitmap_)
            DeleteObject(separatorBitmap_);
        glyphDC_ = separatorDC_ = nullptr;
        glyphBitmap_ = separatorBitmap_ = nullptr;
        return;
    }
    // The former bitmap is kept for the destructor, since a bitmap can't be deleted while it is
    // selected into a device context.
    oldGlyphBitmap_ = SelectObject(glyphDC_, glyphBitmap_);
    // In a 1-bit bitmap black is stored as 0 and white as 1, so text drawn into it later follows
    // the same ink and paper rule as file glyphs.
    SetTextColor(glyphDC_, RGB(0, 0, 0));
    SetBkColor(glyphDC_, RGB(255, 255, 255));
    oldSeparatorBitmap_ = SelectObject(separatorDC_, separatorBitmap_);
    SetTextColor(separatorDC_, RGB(0, 0, 0));
    SetBkColor(separatorDC_, RGB(255, 255, 255));
    // The bitmap was created without bits, so its content is undefined until this fill. The extra
    // row and column are clipped.
    PatBlt(separatorDC_, 0, 0, kDigitSeparatorWidth + 1, cellHeight_ + 1, WHITENESS);
    const int h = cellHeight_;
    // The same five pixels as in SeparatorInk; keep the two in step. Cells less than 3 rows high
    // give negative rows, which the loop skips.
    const POINT ink[] = {{0, h - 3}, {1, h - 3}, {0, h - 2}, {1, h - 2}, {0, h - 1}};
    for (const POINT &p : ink)
        if (p.y >= 0)
            SetPixel(separatorDC_, p.x, p.y, RGB(0, 0, 0));
}

textFont::~textFont()
{
    if (glyphDC_) {
        SelectObject(glyphDC_, oldGlyphBitmap_);
        DeleteDC(glyphDC_);
    }
    if (glyphBitmap_)
        DeleteObject(glyphBitmap_);
    if (separatorDC_) {
        SelectObject(separatorDC_, oldSeparatorBitmap_);
        DeleteDC(separatorDC_);
    }
    if (separatorBitmap_)
        DeleteObject(separatorBitmap_);
}

// Draws each character into its own cell of the strip, so that DrawGlyph can copy it like a glyph
// from a file; with 10-pixel cells code 65 goes to x = 650.
void textFont::RenderGlyphsFromArial()
{
    if (!glyphDC_)
        return;
    // A positive height asks for a font whose whole cell, not just its characters, is that high.
    HFONT arial = CreateFontA(cellHeight_, cellWidth_, 0, 0, FW_DONTCARE, FALSE, FALSE, FALSE, ANSI_CHARSET,
                              OUT_DEVICE_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH, "Arial");
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    {
        // The inner block ends these selections before the font and the brush are deleted below.
        winlib::SelectObjectScope f(glyphDC_, arial);
        winlib::SelectObjectScope b(glyphDC_, white);
        winlib::SelectObjectScope p(glyphDC_, GetStockObject(NULL_PEN));
        // Without a pen Rectangle stops one pixel short at the right and bottom, so the box is
        // made larger than the strip to cover all of it.
        Rectangle(glyphDC_, -1, -1, 256 * cellWidth_ + 1, cellHeight_ + 2);
        // An opaque background would let a character's box erase ink of its left neighbour that
        // reaches past its cell.
        SetBkMode(glyphDC_, TRANSPARENT);
        // Code 0 is left out, so its cell stays blank.
        for (int code = 1; code < 256; ++code) {
            const char c = static_cast<char>(code);
            TextOutA(glyphDC_, code * cellWidth_, 0, &c, 1);
        }
        SetBkMode(glyphDC_, OPAQUE);
    }
    if (arial)
        DeleteObject(arial);
    DeleteObject(white);
}

void textFont::SetAlignment(std::int32_t flags) { alignment_ = AlignmentFromFlags(flags, cellHeight_); }

void textFont::DrawGlyph(HDC dc, int x, int y, unsigned char code)
{
    // The unsigned code matters here: a signed char from 128 up would give a negative source x.
    if (glyphDC_ && dc)
        BitBlt(dc, x, y, cellWidth_, cellHeight_, glyphDC_, code * cellWidth_, 0, rop_);
}

void textFont::DrawText(HDC dc, int x, int y, const char *text, int length, bool rightToLeft)
{
    if (!text || length <= 0)
        return;
    // The plan has already applied alignment and direction, so each run is drawn from its left
    // edge: with 8-pixel cells and op.x = 40 the fourth character goes to 64.
    for (const TextOp &op : PlanText(x, y, length, alignment_, cellWidth_, rightToLeft))
        for (int i = 0; i < op.length; ++i)
            DrawGlyph(dc, op.x + i * cellWidth_, op.y, static_cast<unsigned char>(text[op.start + i]));
}

std::int32_t textFont::TextWidth(const char *text, std::int32_t length, bool numberFormat) const
{
    return FixedTextWidth(text, length, cellWidth_, numberFormat);
}

void textFont::DrawString(HDC dc, int x, int y, const char *text)
{
    if (!text)
        return;
    // DrawText takes the alignment from the member, so it is swapped for the call and put back.
    // The vertical offset stays in force.
    const FontAlignment saved = alignment_;
    alignment_ = FontAlignment{HAlign::Left, saved.verticalOffset};
    DrawText(dc, x, y, text, static_cast<int>(std::strlen(text)), false);
    alignment_ = saved;
}

void textFont::DrawDigitGroups(HDC dc, const char *digits, int *x, int y)
{
    if (!digits || !x)
        return;
    std::vector<TextOp> ops;
    // The plan moves this copy to the number's left edge; the caller's *x gets it only after the
    // drawing.
    std::int32_t xx = *x;
    PlanDigitGroups(digits, static_cast<std::int32_t>(std::strlen(digits)), 0, &xx, y, alignment_.verticalOffset,
                    cellWidth_, cellHeight_, &ops);
    for (const TextOp &op : ops) {
        if (op.kind == TextOp::Separator) {
            // The mark has its own bitmap because it is kDigitSeparatorWidth wide, not a full
            // cell.
            if (separatorDC_ && dc)
                BitBlt(dc, op.x, op.y, kDigitSeparatorWidth, cellHeight_, separatorDC_, 0, 0, rop_);
            continue;
        }
        for (int i = 0; i < op.length; ++i)
            DrawGlyph(dc, op.x + i * cellWidth_, op.y, static_cast<unsigned char>(digits[op.start + i]));
    }
    *x = xx;
}

int textFont::DrawNumberText(HDC dc, const char *text, int x, int y)
{
    if (!text)
        return x;
    std::vector<TextOp> ops;
    // The end position comes from the plan alone, so it is returned even when dc is null and
    // nothing is drawn.
    const std::int32_t end = PlanNumberText(text, static_cast<std::int32_t>(std::strlen(text)), x, y, alignment_,
                                            cellWidth_, cellHeight_, &ops);
    for (const TextOp &op : ops) {
        if (op.kind == TextOp::Separator) {
            if (separatorDC_ && dc)
                BitBlt(dc, op.x, op.y, kDigitSeparatorWidth, cellHeight_, separatorDC_, 0, 0, rop_);
            continue;
        }
        for (int i = 0; i < op.length; ++i)
            DrawGlyph(dc, op.x + i * cellWidth_, op.y, static_cast<unsigned char>(text[op.start + i]));
    }
    return end;
}

// ---- textFontArial

textFontArial::textFontArial(HWND window, HFONT font) : textFont(font)
{
    winlib::ClientDC dc(window);
    // Without a device context the height and all widths stay 0.
    if (!dc.Get())
        return;
    winlib::SelectObjectScope sel(dc.Get(), font);
    TEXTMETRICA tm{};
    if (GetTextMetricsA(dc.Get(), &tm))
        cellHeight_ = tm.tmHeight;
    // widths_ has its own copy of the height, so the two must be set from the same value.
    widths_.SetHeight(cellHeight_);
    ABC abc[256];
    // Works for TrueType fonts only; others take the plain widths below. The A and C parts may be
    // negative, and abcB is unsigned, hence the cast: -1 + 9 + 0 gives 8.
    if (GetCharABCWidthsA(dc.Get(), 0, 255, abc)) {
        for (int c = 0; c < 256; ++c)
            widths_.SetWidth(static_cast<unsigned char>(c), abc[c].abcA + static_cast<int>(abc[c].abcB) + abc[c].abcC);
    } else {
        INT w[256];
        if (GetCharWidth32A(dc.Get(), 0, 255, w))
            for (int c = 0; c < 256; ++c)
                widths_.SetWidth(static_cast<unsigned char>(c), w[c]);
    }
}

void textFontArial::DrawText(HDC dc, int x, int y, const char *text, int length, bool)
{
    if (!dc || !text || length <= 0)
        return;
    // The anchor is turned into a left edge: for a width of 51 and x = 100, right alignment starts
    // at 49 and centring at 75.
    const int width = widths_.TextWidth(text, length, false);
    if (alignment_.horizontal == HAlign::Right)
        x -= width;
    else if (alignment_.horizontal == HAlign::Centre)
        x -= width / 2;
    // The font comes from dc, so the measured width fits the drawn text only when FontHandle() is
    // the font selected there.
    TextOutA(dc, x, y + alignment_.verticalOffset, text, length);
}

std::int32_t textFontArial::TextWidth(const char *text, std::int32_t length, bool) const
{
    return widths_.TextWidth(text, length, false);
}

// Digits are not grouped with this font; TextWidth ignores the number format as well, so measuring
// and drawing agree.
int textFontArial::DrawNumberText(HDC dc, const char *text, int x, int y)
{
    if (!text)
        return x;
    const int n = static_cast<int>(std::strlen(text));
    DrawText(dc, x, y, text, n, false);
    return x + widths_.TextWidth(text, n, false);
}

// ---- shared fonts

namespace {
textFont *g_glyphFont = nullptr;
textFontArial *g_labelFont = nullptr;
}  // namespace

textFont *SharedGlyphFont()
{
    // Held over both the test and the creation, so two threads can't each make a font.
    LockGuard guard(RegistrationLock());
    if (!g_glyphFont)
        g_glyphFont = new textFont(nullptr, "myFont.bmm", 8, 12, true);
    return g_glyphFont;
}

textFontArial *SharedLabelFont()
{
    LockGuard guard(RegistrationLock());
    // A missing Arial is not remembered: the pointer stays null and the next call tries again.
    if (!g_labelFont && SharedArialFont())
        g_labelFont = new textFontArial(nullptr, SharedArialFont());
    return g_labelFont;
}

// Pointers handed out earlier, including those stored in labels, are invalid after this. Clearing
// the globals lets a later request make new fonts.
void FreeSharedFonts()
{
    LockGuard guard(RegistrationLock());
    delete g_glyphFont;
    g_glyphFont = nullptr;
    delete g_labelFont;
    g_labelFont = nullptr;
}

// ---- labels

void InitLabel(STRW *label, const char *text, int x, int y, COLORREF textColor, std::int32_t flags,
               COLORREF background, std::int32_t capacity, textFont *font)
{
    if (!label)
        return;
    // Values 1 to 20 can't serve as plain colours: RGB(5, 0, 0) is 5 and becomes system colour 5,
    // while 0 stays black.
    if (IsSystemColorIndex(background))
        background = GetSysColor(static_cast<int>(background));
    if (!font) {
        font = SharedLabelFont();
        if (!font)
            font = SharedGlyphFont();
    }
    label->Init(text, x, y, textColor, flags, background, capacity, font);
}

textFont *LabelFont(const STRW &label)
{
    // Gives null also for metrics that can't draw, such as FixedFontMetrics. The const is dropped
    // because drawing changes the font's alignment.
    return const_cast<textFont *>(dynamic_cast<const textFont *>(label.font));
}

void DrawLabel(HDC dc, const STRW &label)
{
    textFont *font = LabelFont(label);
    if (!dc || !font)
        return;
    // Must precede both draw calls: labels can share a font, which still has the alignment of its
    // last user. The colours set next stay in dc afterwards.
    font->SetAlignment(label.flags);
    SetBkColor(dc, winlib::PlainColor(label.background));
    SetTextColor(dc, winlib::PlainColor(label.textColor));
    if (label.numberFormat)
        font->DrawNumberText(dc, label.Text(), label.x, label.y);
    else
        font->DrawText(dc, label.x, label.y, label.Text(), label.length, false);
}

namespace {
void InvalidateRectOf(const Rect &r, HWND window)
{
    if (!window)
        return;
    RECT rc{r.left, r.top, r.right, r.bottom};
    InvalidateRect(window, &rc, TRUE);
}
}  // namespace

void InvalidateLabel(const STRW &label, HWND window) { InvalidateRectOf(label.GetRect(), window); }

void SetLabelText(STRW *label, const char *text, HWND window)
{
    if (!label)
        return;
    // Read before the text changes, as the width depends on it. The union also clears a longer old
    // text: 10 .. 58 before and 10 .. 26 after invalidate 10 .. 58.
    const Rect before = label->GetRect();
    label->SetTextQuiet(text);
    const Rect after = label->GetRect();
    Rect u{before.left < after.left ? before.left : after.left, before.top < after.top ? before.top : after.top,
           before.right > after.right ? before.right : after.right,
           before.bottom > after.bottom ? before.bottom : after.bottom};
    InvalidateRectOf(u, window);
}

void SetLabelTextAndColor(STRW *label, const char *text, COLORREF color, HWND window)
{
    if (!label)
        return;
    label->textColor = color;
    // Invalidates even when the text is the same, so a change of colour alone gets repainted.
    SetLabelText(label, text, window);
}

void MoveLabel(HDC dc, STRW *label, int x, int y, bool draw, COLORREF color)
{
    if (!label)
        return;
    const Rect before = label->MoveTo(x, y);
    const Rect after = label->GetRect();
    // The label's rectangles end before right and bottom.
    const Rect oldIn{before.left, before.top, before.right - 1, before.bottom - 1};
    const Rect newIn{after.left, after.top, after.right - 1, after.bottom - 1};
    // A label without a font has an empty rectangle, which the subtraction above turns inside out
    // (30 .. 29), so it is not filled.
    if (before.right > before.left && before.bottom > before.top)
        FillExposedArea(dc, color, oldIn, newIn);
    // Drawn after the fill, which could otherwise paint over the new text.
    if (draw)
        DrawLabel(dc, *label);
}

void FillExposedArea(HDC dc, COLORREF color, const Rect &oldRect, const Rect &newRect)
{
    // A diagonal move leaves an L-shaped rest, which takes more than one rectangle to fill.
    for (const Rect &r : ExposedArea(oldRect, newRect))
        winlib::FillSolid(dc, r.left, r.top, r.right + 2, r.bottom + 2, color);
}

}  // namespace tavi
