/*
 * Writes bitmaps to real files in the temporary folder and reads them back byte by byte. One test
 * hands WriteDibFile global memory built by MakeDib; the others draw into a memory device context
 * and let CaptureWindowToFile save it. A result of 0 means written, other values tell failures
 * apart, and a failed capture also reports through the message boxes, whose log the last test
 * reads.
 */
#include "tavi/core/msgbox/msgbox.h"
#include "tavi/core/util/capture.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include "tests/unit/common/win_files.h"

using namespace tavi;

namespace {

std::string TempPath(const char *name)
{
    // GetTempPathA returns a folder that ends in a backslash, so the name can follow directly.
    char dir[MAX_PATH];
    GetTempPathA(sizeof dir, dir);
    return std::string(dir) + name;
}

using test_files::ReadWholeFile;

bool Exists(const std::string &path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Reads four bytes, lowest first. Each goes through unsigned char, because a plain char of 0x80 or
// more may be negative and would spoil the higher bits.
unsigned Read32(const std::string &d, std::size_t at)
{
    return unsigned(static_cast<unsigned char>(d[at])) | unsigned(static_cast<unsigned char>(d[at + 1])) << 8 |
           unsigned(static_cast<unsigned char>(d[at + 2])) << 16 | unsigned(static_cast<unsigned char>(d[at + 3])) << 24;
}

// A DIB in global memory: a header of headerSize bytes and total bytes.
HGLOBAL MakeDib(DWORD headerSize, SIZE_T total, LONG width, LONG height, WORD bits)
{
    // GHND gives movable, zeroed memory: the header fields not set below, such as the image size,
    // are 0. The caller frees the handle.
    HGLOBAL mem = GlobalAlloc(GHND, total);
    auto *h = static_cast<BITMAPINFOHEADER *>(GlobalLock(mem));
    h->biSize = headerSize;
    h->biWidth = width;
    h->biHeight = height;
    h->biPlanes = 1;
    h->biBitCount = bits;
    GlobalUnlock(mem);
    return mem;
}

}  // namespace

TEST(WriteDibFile, RefusesWhatItCannotWriteAndLeavesNoFile)
{
    std::string path = TempPath("found_dib_refused.bmp");
    DeleteFileA(path.c_str());
    // No handle at all has its own code, 20; the other refusals here give 4.
    EXPECT_EQ(WriteDibFile(nullptr, path.c_str()), 20);

    HGLOBAL core = MakeDib(12, 64, 2, 2, 24);  // a header this writer does not know
    EXPECT_EQ(WriteDibFile(core, path.c_str()), 4);
    GlobalFree(core);

    HGLOBAL shortDib = MakeDib(40, 40 + 10, 4, 4, 24);  // says 48 bytes of pixels, holds 10
    EXPECT_EQ(WriteDibFile(shortDib, path.c_str()), 4);
    GlobalFree(shortDib);
    EXPECT_FALSE(Exists(path)) << "a refused write leaves no empty file";

    // Rows of 3 * 3 = 9 bytes are padded to 12, so two rows take 24, and the file 14 + 40 + 24 =
    // 78.
    HGLOBAL good = MakeDib(40, 40 + 24, 3, 2, 24);
    // The failed write comes first on the same handle, which shows that the caller's memory is
    // still usable afterwards.
    EXPECT_EQ(WriteDibFile(good, "Z:\\no\\such\\folder\\x.bmp"), 4);
    EXPECT_EQ(WriteDibFile(good, path.c_str()), 0);
    std::string data = ReadWholeFile(path);
    ASSERT_EQ(data.size(), 78u);
    EXPECT_EQ(data.substr(0, 2), "BM");
    EXPECT_EQ(Read32(data, 2), 78u);
    EXPECT_EQ(Read32(data, 10), 54u);
    EXPECT_EQ(Read32(data, 14 + 20), 24u) << "image size written back into the header";
    GlobalFree(good);
    DeleteFileA(path.c_str());
}

TEST(CaptureWindowToFile, WritesTheDeviceContextArea)
{
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    // Made compatible with the screen, not with dc: a new memory context holds a monochrome
    // bitmap, and the colours would be lost.
    HBITMAP bmp = CreateCompatibleBitmap(screen, 4, 3);
    ReleaseDC(nullptr, screen);
    // The old bitmap is kept to be selected back later, since a bitmap cannot be deleted while a
    // context holds it.
    HGDIOBJ old = SelectObject(dc, bmp);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    RECT all = {0, 0, 4, 3};
    FillRect(dc, &all, red);
    DeleteObject(red);
    // One pixel of another colour in a corner shows whether rows or colour bytes come out in the
    // wrong order.
    SetPixel(dc, 0, 0, RGB(0, 255, 0));

    std::string path = TempPath("found_capture.bmp");
    DeleteFileA(path.c_str());
    ASSERT_EQ(CaptureWindowToFile(path.c_str(), nullptr, dc, 4, 3), 0);
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);

    std::string data = ReadWholeFile(path);
    ASSERT_GE(data.size(), 54u);
    EXPECT_EQ(data.substr(0, 2), "BM");
    EXPECT_EQ(Read32(data, 2), data.size());
    EXPECT_EQ(Read32(data, 14), 40u);
    EXPECT_EQ(Read32(data, 18), 4u);  // width
    EXPECT_EQ(Read32(data, 22), 3u);  // height
    unsigned bits = static_cast<unsigned char>(data[28]);
    // The offsets below count three bytes per pixel, so another depth has to end the test here.
    // The top row is the third one stored, two rows of 12 bytes after the start of the pixels.
    ASSERT_EQ(bits, 24u);
    // Rows run bottom-up, 12 bytes each, pixels as blue, green, red.
    std::size_t top = Read32(data, 10) + 2 * 12;
    // The length is given because the text holds zero bytes, which would otherwise end it.
    EXPECT_EQ(data.substr(top, 3), std::string("\x00\xFF\x00", 3)) << "green top-left pixel";
    EXPECT_EQ(data.substr(top + 3, 3), std::string("\x00\x00\xFF", 3)) << "red next to it";
    DeleteFileA(path.c_str());
}

TEST(CaptureWindowToFile, ReportsAFailedWriteInABox)
{
    std::string log = TempPath("found_capture_boxes.log");
    DeleteFileA(log.c_str());
    // The log path is put into the environment before InitMessageBoxes is called.
    SetEnvironmentVariableA("TAVI_MSGBOX_LOG", log.c_str());
    InitMessageBoxes();
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateCompatibleBitmap(screen, 2, 2);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bmp);
    EXPECT_EQ(CaptureWindowToFile("Z:\\no\\such\\folder\\x.bmp", nullptr, dc, 2, 2), 4);
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
    // The log has a line for the beep and one for the box, and doubles each backslash of the
    // message.
    EXPECT_EQ(ReadWholeFile(log), "(beep)\t\t0x00000000\nERROR\tFail to save window to file :Z:\\\\no\\\\such\\\\folder\\\\x.bmp\t0x00040000\n");
    DeleteFileA(log.c_str());
}
