// Device contexts and GDI objects with scoped selection: each wrapper gives
// back what it took (the old object selected again, the context released or
// deleted) when it goes out of scope.
#pragma once
#include <windows.h>

namespace winlib {

// The library writes some colours in the palette-relative form 0x02BBGGRR;
// GDI gets the plain colour so the output is the same on every display.
constexpr COLORREF PlainColor(COLORREF c) { return c & 0x00FFFFFFu; }

// Selects an object into a device context and selects the old one back.
class SelectObjectScope {
public:
    SelectObjectScope(HDC dc, HGDIOBJ object) : dc_(dc), old_(dc && object ? ::SelectObject(dc, object) : nullptr) {}
    ~SelectObjectScope()
    {
        if (old_)
            ::SelectObject(dc_, old_);
    }
    SelectObjectScope(const SelectObjectScope &) = delete;
    SelectObjectScope &operator=(const SelectObjectScope &) = delete;

private:
    HDC dc_;
    HGDIOBJ old_;
};

// An owned GDI object (pen, brush, font, bitmap), deleted with the wrapper.
template <typename Handle>
class GdiObject {
public:
    explicit GdiObject(Handle h = nullptr) : h_(h) {}
    ~GdiObject() { Reset(); }
    GdiObject(const GdiObject &) = delete;
    GdiObject &operator=(const GdiObject &) = delete;
    void Reset(Handle h = nullptr)
    {
        if (h_)
            ::DeleteObject(h_);
        h_ = h;
    }
    Handle Release()
    {
        Handle h = h_;
        h_ = nullptr;
        return h;
    }
    Handle Get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }

private:
    Handle h_;
};

using SolidBrush = GdiObject<HBRUSH>;
using Pen = GdiObject<HPEN>;
using Font = GdiObject<HFONT>;
using Bitmap = GdiObject<HBITMAP>;

inline HBRUSH MakeSolidBrush(COLORREF c) { return ::CreateSolidBrush(PlainColor(c)); }
inline HPEN MakePen(COLORREF c, int width = 1) { return ::CreatePen(PS_SOLID, width, PlainColor(c)); }

// GetDC / ReleaseDC of a window (null: the screen).
class ClientDC {
public:
    explicit ClientDC(HWND hwnd) : hwnd_(hwnd), dc_(::GetDC(hwnd)) {}
    ~ClientDC()
    {
        if (dc_)
            ::ReleaseDC(hwnd_, dc_);
    }
    ClientDC(const ClientDC &) = delete;
    ClientDC &operator=(const ClientDC &) = delete;
    HDC Get() const { return dc_; }

private:
    HWND hwnd_;
    HDC dc_;
};

// BeginPaint / EndPaint.
class PaintDC {
public:
    explicit PaintDC(HWND hwnd) : hwnd_(hwnd) { dc_ = ::BeginPaint(hwnd, &ps_); }
    ~PaintDC() { ::EndPaint(hwnd_, &ps_); }
    PaintDC(const PaintDC &) = delete;
    PaintDC &operator=(const PaintDC &) = delete;
    HDC Get() const { return dc_; }
    const RECT &PaintRect() const { return ps_.rcPaint; }

private:
    HWND hwnd_;
    PAINTSTRUCT ps_{};
    HDC dc_;
};

// WM_PAINT of a window that owns the caret: the caret is hidden while
// paint(dc) draws between BeginPaint and EndPaint.
template <typename PaintFn>
void PaintHidingCaret(HWND hwnd, PaintFn paint)
{
    ::HideCaret(hwnd);
    {
        PaintDC dc(hwnd);
        paint(dc.Get());
    }
    ::ShowCaret(hwnd);
}

// A memory device context compatible with another (null: the screen), with
// a bitmap of its own selected into it while it lives.
class MemoryDC {
public:
    MemoryDC() = default;
    ~MemoryDC() { Reset(); }
    MemoryDC(const MemoryDC &) = delete;
    MemoryDC &operator=(const MemoryDC &) = delete;

    // Takes ownership of bitmap (deleted with this object). False when the
    // context can't be made; the bitmap is deleted then.
    bool Create(HDC compatibleWith, HBITMAP bitmap);
    void Reset();
    HDC Get() const { return dc_; }
    HBITMAP BitmapHandle() const { return bitmap_; }

private:
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
};

// A solid rectangle without outline covering (left, top) up to but
// excluding (right - 1, bottom - 1), as Rectangle draws it with a null pen.
void FillSolid(HDC dc, int left, int top, int right, int bottom, COLORREF c);
// A 1-pixel line from (x0, y0) to (x1, y1), end point excluded.
void Line(HDC dc, int x0, int y0, int x1, int y1, COLORREF c);

}  // namespace winlib
