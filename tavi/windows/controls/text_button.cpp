/*
 * Connects the edit logic of TextField to a real window. The input methods and Redraw first run
 * the TextField method of the same name, which changes the state and records effects, and then
 * ApplyEffects, which turns those into Win32 calls on the owner. Painting takes a separate path:
 * Draw gets a list of drawing steps from PlanFieldPaint and carries them out on the device context
 * it is given.
 */
#include "tavi/windows/controls/text_button.h"

#include "platform/winlib/clipboard.h"
#include "platform/winlib/gdi.h"
#include "tavi/windows/controls/field_paint.h"
#include "tavi/windows/draw/frame_draw_win.h"
#include "tavi/windows/font/text_font.h"

namespace tavi {

bool SystemTextClipboard::ReadText(std::string *text)
{
    return winlib::ReadClipboardText(owner_, text, static_cast<std::size_t>(TextField::kMaxLength));
}

void SystemTextClipboard::WriteText(const std::string &text) { winlib::WriteClipboardText(owner_, text); }

namespace {
textFont *FieldFont(textFont *font)
{
    // A proportional font has no cells: the field is drawn with the glyph font then.
    if (!font || font->CellWidth() < 1)
        return SharedGlyphFont();
    return font;
}
}  // namespace

// The base class is built before font_, so the cell size comes from FieldFont(font) again and not
// from the member. Without a usable font the cells are 8 x 12.
TextButton::TextButton(HWND owner, COLORREF textColor, UINT enterMessage, UINT escMessage, COLORREF background,
                       textFont *font)
    : TextField(FieldFont(font) ? FieldFont(font)->CellWidth() : 8, FieldFont(font) ? FieldFont(font)->CellHeight() : 12,
                textColor, background, static_cast<std::int32_t>(enterMessage), static_cast<std::int32_t>(escMessage)),
      owner_(owner), font_(FieldFont(font)), clipboard_(owner)
{
}

void TextButton::ApplyEffects()
{
    const FieldEffects &e = Effects();
    if (e.invalidate && owner_) {
        const Rect &r = Bounds();
        // GDI leaves out a RECT's right and bottom edges, while the field's bounds include them.
        // Bounds 10 to 90 need a RECT of 10 to 91, or the last column would stay stale.
        RECT rc{r.left, r.top, r.right + 1, r.bottom + 1};
        InvalidateRect(owner_, &rc, FALSE);
    }
    if (e.caretMoved)
        UpdateCaret();
    // Posted and not sent, so the owner handles it after the current input call has returned.
    if (e.postEnter && owner_)
        PostMessageA(owner_, static_cast<UINT>(EnterMessage()), 0, 0);
    if (e.postEsc && owner_)
        PostMessageA(owner_, static_cast<UINT>(EscMessage()), 0, 0);
}

void TextButton::UpdateCaret() const
{
    // The caret is shared by the thread's windows, so it is moved only while the owner has the
    // keyboard focus.
    if (!owner_ || GetFocus() != owner_)
        return;
    std::int32_t x = 0, y = 0;
    CaretPoint(&x, &y);
    SetCaretPos(x, y);
}

int TextButton::OnClick(std::int32_t x, std::int32_t y)
{
    const int r = TextField::OnClick(x, y);
    ApplyEffects();
    return r;
}

int TextButton::OnKey(int key, bool extended, bool shift)
{
    const int r = TextField::OnKey(key, extended, shift, &clipboard_);
    ApplyEffects();
    return r;
}

void TextButton::SelectWord(std::int32_t x, std::int32_t y)
{
    TextField::SelectWord(x, y);
    ApplyEffects();
}

void TextButton::ExtendSelection(std::int32_t x, std::int32_t y)
{
    TextField::ExtendSelection(x, y);
    ApplyEffects();
}

int TextButton::TakeFocus()
{
    const int r = TextField::TakeFocus();
    ApplyEffects();
    return r;
}

void TextButton::CaretToEnd()
{
    TextField::CaretToEnd(owner_ && GetFocus() == owner_);
    ApplyEffects();
}

void TextButton::Redraw()
{
    TextField::Redraw();
    ApplyEffects();
}

void TextButton::Draw(HDC dc, bool full)
{
    if (!dc || !font_)
        return;
    const FieldPaint paint = PlanFieldPaint(*this, full);
    font_->SetAlignment(0);
    // CLR_INVALID makes the first glyph set both colours; after that they are set only when they
    // change between glyphs.
    COLORREF ink = CLR_INVALID, paper = CLR_INVALID;
    for (const FieldPaint::Glyph &g : paint.glyphs) {
        if (g.ink != ink)
            SetTextColor(dc, winlib::PlainColor(ink = g.ink));
        if (g.paper != paper)
            SetBkColor(dc, winlib::PlainColor(paper = g.paper));
        font_->DrawGlyph(dc, g.x, g.y, g.code);
    }
    // Pixels, fills, arrows and the frame follow the glyphs, so they lie on top where they
    // overlap.
    for (const FieldPaint::Pixel &p : paint.pixels)
        SetPixel(dc, p.x, p.y, winlib::PlainColor(p.color));
    for (const FieldPaint::Fill &f : paint.fills)
        winlib::FillSolid(dc, f.rect.left, f.rect.top, f.rect.right, f.rect.bottom, f.color);
    for (const FieldPaint::Arrow &a : paint.arrows)
        DrawArrow(dc, a.x, a.y, a.n, a.color);
    if (paint.frame)
        DrawFrame(dc);
}

void TextButton::DrawFrame(HDC dc)
{
    if (!Visible())
        return;
    const Rect &r = Bounds();
    Draw3DFrame(dc, r.left, r.top, r.right, r.bottom, -1, kFrameDark, kFrameLight);
}

void TextButton::MoveTo(HDC dc, std::int32_t x, std::int32_t y, COLORREF eraseColor, bool draw)
{
    const Rect before = TextField::MoveTo(x, y);
    // Bounds() is already the new place here. The uncovered area is filled first and the field
    // drawn after it.
    FillExposedArea(dc, eraseColor, before, Bounds());
    if (draw)
        Draw(dc, true);
}

}  // namespace tavi
