// Loads tavi.dll like a host with its GUI thread, makes one controller on a
// configuration folder and drives record session A's window, one result
// line per command of its standard input:
//
//   recwinhost CONFIGFOLDER COMPORT WORKFOLDER   (the record files go there)
//     setcom TIMEOUT PAUSE RETRIES   setComPar on COMPORT, RS232: "R"
//     open | close                   openPort | closePort: "R"
//     openrecord SHOW                OpenRecord: "R"
//     start | stop                   the window's Start / Stop button: "0", "-1" without window
//     caption                        the window's caption
//     shot FILE                      the window's client area as a BMP file: "0"
//     quit
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/host/common/host_loop.h"

namespace {

using namespace host_loop;

typedef int(__cdecl *OpenRecordFn)(int, void *);
typedef void(__cdecl *VoidFn)();

struct Found {
    DWORD pid;
    HWND hwnd;
};

BOOL CALLBACK FindSessionA(HWND hwnd, LPARAM lParam)
{
    auto *f = reinterpret_cast<Found *>(lParam);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    char title[200] = {};
    GetWindowTextA(hwnd, title, sizeof title);
    if (pid == f->pid && std::strncmp(title, "Session=A", 9) == 0) {
        f->hwnd = hwnd;
        return FALSE;
    }
    return TRUE;
}

HWND RecordWindow()
{
    Found f = {GetCurrentProcessId(), nullptr};
    EnumWindows(FindSessionA, reinterpret_cast<LPARAM>(&f));
    return f.hwnd;
}

// The client area as it stands on the screen, written as a 24-bit BMP.
bool Shot(HWND hwnd, const char *path)
{
    RECT rc;
    GetClientRect(hwnd, &rc);
    const int w = rc.right, h = rc.bottom;
    if (w <= 0 || h <= 0)
        return false;
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    bi.bmiHeader.biCompression = BI_RGB;
    HDC dc = CreateCompatibleDC(nullptr);
    void *bits = nullptr;
    HBITMAP bm = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bm);
    // What the screen shows, the buttons included.
    if (HDC screen = GetDC(hwnd)) {
        BitBlt(dc, 0, 0, w, h, screen, 0, 0, SRCCOPY);
        ReleaseDC(hwnd, screen);
    }
    GdiFlush();
    const DWORD stride = ((w * 3 + 3) / 4) * 4;
    BITMAPFILEHEADER fh = {};
    fh.bfType = 0x4D42;
    fh.bfOffBits = sizeof fh + sizeof bi.bmiHeader;
    fh.bfSize = fh.bfOffBits + stride * h;
    bool ok = false;
    if (FILE *f = std::fopen(path, "wb")) {
        ok = std::fwrite(&fh, sizeof fh, 1, f) == 1 && std::fwrite(&bi.bmiHeader, sizeof bi.bmiHeader, 1, f) == 1 &&
             std::fwrite(bits, stride * h, 1, f) == 1;
        std::fclose(f);
    }
    SelectObject(dc, old);
    DeleteObject(bm);
    DeleteDC(dc);
    return ok;
}

void Load(int argc, char **argv)
{
    if (argc > 3)
        SetCurrentDirectoryA(argv[3]);
    Export<VoidFn>("setMFCmode", 36)();
}

bool Run(const std::string &cmd)
{
    if (cmd == "quit")
        return false;
    if (PortCommand(cmd))
        return true;
    if (cmd == "openrecord") {
        std::printf("%d", Export<OpenRecordFn>("OpenRecord", 13)(IntArg(1), g_handle));
    } else if (cmd == "start" || cmd == "stop") {
        HWND w = RecordWindow();
        if (w)
            PostMessageA(w, WM_COMMAND, cmd == "start" ? 1224 : 1225, 0);
        std::printf("%d", w ? 0 : -1);
    } else if (cmd == "caption") {
        char title[200] = {};
        if (HWND w = RecordWindow())
            GetWindowTextA(w, title, sizeof title);
        std::printf("%s", title);
    } else if (cmd == "shot") {
        HWND w = RecordWindow();
        std::printf("%d", w && Shot(w, Arg(1)) ? 0 : -1);
    } else {
        std::printf("unknown command %s", cmd.c_str());
    }
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    return Main(argc, argv, {"recwinhost CONFIGFOLDER COMPORT WORKFOLDER", Run, Load, nullptr, 4096});
}
