/*
 * Turns a window, a device context or the screen into a BMP file, and asks the user for file
 * names. SaveWindowBitmap picks a path and hands over to CaptureWindowToFile, which copies the
 * pixels into a memory bitmap, converts that with BitmapToDib and stores it with WriteDibFile. The
 * global memory block between the last two steps holds header, palette and rows back to back, and
 * the capture function frees it.
 */
#include "tavi/core/util/capture.h"

#include <commdlg.h>

#include <cstdio>
#include <cstdlib>

#include "tavi/core/msgbox/msgbox.h"
#include "tavi/core/text/text.h"
#include "tavi/core/util/dib.h"
#include "tavi/core/util/path_util.h"
#include "tavi/core/util/window_util.h"

namespace tavi {

bool ChooseProgramFile(const char *filter, const char *defaultExt, char *programName)
{
    if (!programName)
        return false;
    char path[kMaxPathText + 1] = "";
    OPENFILENAMEA ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.lpstrFilter = filter;
    ofn.lpstrFile = path;
    ofn.nMaxFile = sizeof path;
    ofn.lpstrDefExt = defaultExt;
    ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    if (!GetOpenFileNameA(&ofn))
        return false;
    // path has room for 400 bytes but programName for 200, so up to 199 characters plus the
    // terminator pass. The check comes first because CopyText would cut the path and overwrite the
    // old name.
    if (BoundedLength(path, sizeof path) >= kProgramNameSize)
        return false;
    CopyText(programName, kProgramNameSize, path);
    return true;
}

// Works in two passes: GetDIBits first completes the header, then the block is grown to hold the
// rows and GetDIBits fills them in. The caller frees the returned memory with GlobalFree.
HGLOBAL BitmapToDib(HBITMAP bitmap, HPALETTE palette)
{
    BITMAP bm;
    if (!bitmap || !GetObjectA(bitmap, sizeof bm, &bm))
        return nullptr;
    if (!palette)
        palette = static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE));

    BITMAPINFOHEADER bi = {};
    bi.biSize = kDibInfoHeaderSize;
    bi.biWidth = bm.bmWidth;
    bi.biHeight = bm.bmHeight;
    bi.biPlanes = 1;
    bi.biBitCount = static_cast<WORD>(DibBitCount(bm.bmPlanes, bm.bmBitsPixel));
    bi.biCompression = BI_RGB;
    // Full colour table for the bit depth: 8 bits give 256 entries of 4 bytes, 1024 in all; 24
    // bits need none.
    DWORD paletteSize = bi.biBitCount <= 8 ? (1u << bi.biBitCount) * sizeof(RGBQUAD) : 0;

    HDC dc = GetDC(nullptr);
    HPALETTE oldPalette = SelectPalette(dc, palette, FALSE);
    RealizePalette(dc);

    HGLOBAL result = nullptr;
    HGLOBAL mem = GlobalAlloc(GHND, kDibInfoHeaderSize + paletteSize);
    if (mem) {
        auto *header = static_cast<BITMAPINFOHEADER *>(GlobalLock(mem));
        *header = bi;
        // With a null pixel pointer GetDIBits fills in the header, including biSizeImage, and
        // copies no rows.
        GetDIBits(dc, bitmap, 0, static_cast<UINT>(bi.biHeight), nullptr, reinterpret_cast<BITMAPINFO *>(header),
                  DIB_RGB_COLORS);
        // Saved before unlocking, because growing the block may move it and make the header
        // pointer stale.
        bi = *header;
        GlobalUnlock(mem);
        bi.biClrUsed = 0;  // the palette is the full one allocated above
        bi.biClrImportant = 0;
        // The driver may leave the size at 0, so it is worked out from the dimensions. If that
        // gives 0 too, the block is not grown and is freed below.
        if (bi.biSizeImage == 0)
            bi.biSizeImage = DibImageSize(bi.biWidth, bi.biHeight, bi.biBitCount);
        HGLOBAL grown = bi.biSizeImage ? GlobalReAlloc(mem, kDibInfoHeaderSize + paletteSize + bi.biSizeImage,
                                                       GMEM_MOVEABLE)
                                       : nullptr;
        if (grown) {
            // A failed GlobalReAlloc leaves the old block valid, so mem is replaced on success
            // alone and the cleanup below frees the right handle.
            mem = grown;
            header = static_cast<BITMAPINFOHEADER *>(GlobalLock(mem));
            *header = bi;
            int rows = GetDIBits(dc, bitmap, 0, static_cast<UINT>(bi.biHeight),
                                 reinterpret_cast<BYTE *>(header) + kDibInfoHeaderSize + paletteSize,
                                 reinterpret_cast<BITMAPINFO *>(header), DIB_RGB_COLORS);
            GlobalUnlock(mem);
            if (rows != 0)
                result = mem;
        }
        if (!result)
            GlobalFree(mem);
    }
    SelectPalette(dc, oldPalette, FALSE);
    ReleaseDC(nullptr, dc);
    return result;
}

// result starts as 4 and becomes 0 after both writes are complete, so each check that fails in
// between falls through to the unlock with 4.
int WriteDibFile(HGLOBAL dib, const char *path)
{
    if (!dib)
        return 20;
    auto *bytes = static_cast<unsigned char *>(GlobalLock(dib));
    if (!bytes)
        return 3;
    int result = 4;
    SIZE_T have = GlobalSize(dib);
    auto *header = reinterpret_cast<BITMAPINFOHEADER *>(bytes);
    if (path && have >= kDibInfoHeaderSize && header->biSize == kDibInfoHeaderSize) {
        DWORD paletteSize = DibPaletteSize(bytes);
        bool runLength = header->biCompression == BI_RLE8 || header->biCompression == BI_RLE4;
        // Uncompressed rows have a size that follows from the header, so it is recomputed and
        // stored back. Run-length data has no such formula and keeps its stated size. A negative
        // height marks a top-down bitmap, hence the abs.
        if (!runLength)
            header->biSizeImage = DibImageSize(header->biWidth, std::abs(header->biHeight), header->biBitCount);
        DWORD total = kDibInfoHeaderSize + paletteSize + header->biSizeImage;
        // The memory must cover what is about to be written. GlobalSize can exceed the requested
        // size, so more than total is accepted.
        if (header->biSizeImage != 0 && have >= total) {
            unsigned char fileHeader[kBmpFileHeaderSize];
            BuildBmpFileHeader(fileHeader, kDibInfoHeaderSize, paletteSize, header->biSizeImage);
            HANDLE f = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
            if (f != INVALID_HANDLE_VALUE) {
                DWORD n1 = 0, n2 = 0;
                bool ok = WriteFile(f, fileHeader, sizeof fileHeader, &n1, nullptr) && n1 == sizeof fileHeader &&
                          WriteFile(f, bytes, total, &n2, nullptr) && n2 == total;
                // The file was opened without sharing, so it must be closed before DeleteFileA can
                // remove it.
                CloseHandle(f);
                if (ok)
                    result = 0;
                else
                    DeleteFileA(path);  // no half-written picture
            }
        }
    }
    GlobalUnlock(dib);
    return result;
}

int CaptureWindowToFile(const char *path, HWND window, HDC dc, int width, int height)
{
    HDC source = dc;
    // Remembers a screen context created here, so that a context passed by the caller is not
    // deleted at the end.
    HDC made = nullptr;
    if (!source)
        source = made = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);

    RECT area = {0, 0, 0, 0};
    if (window) {
        if (!GetWindowRect(window, &area))
            area = RECT{0, 0, 0, 0};
    } else if (dc) {
        area = RECT{0, 0, width, height};
    } else {
        area = RECT{0, 0, GetDeviceCaps(source, HORZRES), GetDeviceCaps(source, VERTRES)};
    }
    int w = area.right - area.left;
    int h = area.bottom - area.top;

    HDC memDc = CreateCompatibleDC(source);
    HBITMAP bitmap = CreateCompatibleBitmap(source, w, h);
    HGDIOBJ old = SelectObject(memDc, bitmap);
    // RDW_UPDATENOW has the window and its children repainted before the call returns, so the copy
    // below sees fresh content.
    if (window)
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    BitBlt(memDc, 0, 0, w, h, source, area.left, area.top, SRCCOPY);
    // GetDIBits requires that the bitmap is not selected into a device context, so it is taken out
    // before BitmapToDib runs.
    SelectObject(memDc, old);

    HGLOBAL dib = BitmapToDib(bitmap, nullptr);
    if (!dib) {
        Beep(MB_OK);
        ShowBox(" Fail to convert  BITMAP to DIB", "BITMAP ERROR", MB_OK | MB_TOPMOST);
    }
    // A failed conversion is not a return path: WriteDibFile answers 20 for the null dib, so the
    // second box follows the first.
    int result = WriteDibFile(dib, path);
    if (result != 0) {
        // The fixed words take 29 characters and a path of kMaxPathText 399, which fits; snprintf
        // cuts a longer one.
        char text[kMaxPathText + 64];
        std::snprintf(text, sizeof text, "Fail to save window to file :%s", path ? path : "");
        Beep(MB_OK);
        ShowBox(text, "ERROR", MB_OK | MB_TOPMOST);
    }
    if (dib)
        GlobalFree(dib);
    DeleteObject(bitmap);
    DeleteDC(memDc);
    if (made)
        DeleteDC(made);
    return result;
}

void SaveWindowBitmap(HWND window)
{
    // The literal's own terminator supplies the empty text that ends the filter list.
    static const char kFilter[] = "Bitmap  file (*.bmp)\0*.bmp\0";
    char path[kMaxPathText + 1] = "";
    OPENFILENAMEA ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = window;
    ofn.lpstrFilter = kFilter;
    ofn.lpstrFile = path;
    ofn.nMaxFile = sizeof path;
    ofn.lpstrDefExt = "bmp";
    ofn.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    if (!GetSaveFileNameA(&ofn))
        return;
    InvalidateRect(window, nullptr, TRUE);
    // Gives the area the dialog covered time to be repainted before the window is raised and
    // captured.
    Sleep(1000);
    BringToFront(window);
    InvalidateRect(window, nullptr, TRUE);
    // The window decides the area, so the context is null and the sizes go unused.
    CaptureWindowToFile(path, window, nullptr, 0, 0);
}

}  // namespace tavi
