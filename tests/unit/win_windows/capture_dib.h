// A 32-bit top-down DIB to draw, print or read windows into, its pixels read
// back as COLORREFs, and written as a BMP file into build/artifacts.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tavi/core/util/capture.h"
#include "tavi/windows/draw/memory_bitmap.h"

namespace tavi {
namespace testing_support {

class Dib {
public:
    Dib(int w, int h) : w_(w), h_(h)
    {
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi.bmiHeader.biWidth = w;
        bi.bmiHeader.biHeight = -h;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bi.bmiHeader.biCompression = BI_RGB;
        dc_ = CreateCompatibleDC(nullptr);
        void *bits = nullptr;
        bmp_ = CreateDIBSection(dc_, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        bits_ = static_cast<std::uint32_t *>(bits);
        old_ = SelectObject(dc_, bmp_);
    }
    ~Dib()
    {
        SelectObject(dc_, old_);
        DeleteObject(bmp_);
        DeleteDC(dc_);
    }
    Dib(const Dib &) = delete;
    Dib &operator=(const Dib &) = delete;
    HDC dc() const { return dc_; }
    HBITMAP bitmap() const { return bmp_; }
    bool ok() const { return bits_ != nullptr; }
    int width() const { return w_; }
    int height() const { return h_; }
    void Clear(COLORREF c)
    {
        HBRUSH b = CreateSolidBrush(c & 0xFFFFFF);
        RECT r{0, 0, w_, h_};
        FillRect(dc_, &r, b);
        DeleteObject(b);
    }
    COLORREF Pixel(int x, int y) const
    {
        GdiFlush();
        if (x < 0 || y < 0 || x >= w_ || y >= h_)
            return 0xFF000000u;
        const std::uint32_t v = bits_[y * w_ + x];
        return ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
    }
    // Counts the pixels of the area that differ from the memory picture,
    // reporting the first few.
    int Differences(const MemoryBitmap &bm, int x0, int y0, int w, int h, const char *what) const
    {
        int diffs = 0;
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x)
                if (Pixel(x, y) != bm.Pixel(x, y) && ++diffs <= 5)
                    ADD_FAILURE() << what << ": pixel " << x << "," << y << " is " << std::hex << Pixel(x, y)
                                  << ", expected " << bm.Pixel(x, y);
        return diffs;
    }

private:
    int w_, h_;
    HDC dc_;
    HBITMAP bmp_;
    HGDIOBJ old_;
    std::uint32_t *bits_ = nullptr;
};

// The windows path of a file in build/artifacts (made when missing).
inline std::string ArtifactPath(const char *name)
{
    std::string dir = std::string("Z:") + TAVI_SOURCE_DIR + "/build/artifacts";
    for (char &c : dir)
        if (c == '/')
            c = '\\';
    CreateDirectoryA(dir.c_str(), nullptr);
    return dir + "\\" + name;
}

// The client area of a window as the window paints it, through PrintWindow.
inline bool PrintClient(HWND hwnd, Dib *dib)
{
    dib->Clear(RGB(1, 2, 3));
    return PrintWindow(hwnd, dib->dc(), PW_CLIENTONLY) != FALSE;
}

// The client area as it stands on the screen: the window is shown (not
// activated) and painted through WM_PAINT, then its client pixels are read
// back from its device context. Its caret is hidden while the pixels are
// read, so that a blinking caret does not make the picture depend on the
// moment.
inline bool ScreenClient(HWND hwnd, Dib *dib)
{
    dib->Clear(RGB(1, 2, 3));
    ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&m);
    UpdateWindow(hwnd);
    const bool caretHidden = HideCaret(hwnd) != FALSE;
    GdiFlush();
    HDC dc = GetDC(hwnd);
    BOOL ok = FALSE;
    if (dc) {
        ok = BitBlt(dib->dc(), 0, 0, dib->width(), dib->height(), dc, 0, 0, SRCCOPY);
        ReleaseDC(hwnd, dc);
    }
    if (caretHidden)
        ShowCaret(hwnd);
    return ok != FALSE;
}

inline bool SaveArtifact(const Dib &dib, const char *name)
{
    HGLOBAL h = BitmapToDib(dib.bitmap(), nullptr);
    if (!h)
        return false;
    const int r = WriteDibFile(h, ArtifactPath(name).c_str());
    GlobalFree(h);
    return r == 0;
}

// Delivers what was posted to this thread's windows.
inline void Pump()
{
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
}

}  // namespace testing_support
}  // namespace tavi
