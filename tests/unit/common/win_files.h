// Small file helpers the Windows tests share: the temporary folder (with
// its trailing backslash), the demo configuration folder and whole files
// read and written.
#pragma once
#include <windows.h>

#include <string>

namespace test_files {

inline std::string TempFolder()
{
    char dir[MAX_PATH];
    GetTempPathA(sizeof dir, dir);
    std::string s = dir;
    if (s.empty() || s.back() != '\\')
        s += '\\';
    return s;
}

#ifdef TAVI_SOURCE_DIR
// The demo network's configuration folder as a Wine path, with its trailing
// backslash.
inline std::string ExampleConfig()
{
    std::string s = std::string("Z:") + TAVI_SOURCE_DIR + "/examples/config/";
    for (char &c : s)
        if (c == '/')
            c = '\\';
    return s;
}
#endif

// The file's bytes; empty when it cannot be read.
inline std::string ReadWholeFile(const std::string &path)
{
    std::string text;
    HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return text;
    char buf[4096];
    DWORD n = 0;
    while (ReadFile(f, buf, sizeof buf, &n, nullptr) && n > 0)
        text.append(buf, n);
    CloseHandle(f);
    return text;
}

inline bool WriteWholeFile(const std::string &path, const std::string &bytes)
{
    HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return false;
    DWORD n = 0;
    const bool ok = WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr) && n == bytes.size();
    CloseHandle(f);
    return ok;
}

// Copies a folder with its subfolders (both paths with their trailing
// backslash); false when a file cannot be copied.
inline bool CopyFolder(const std::string &from, const std::string &to)
{
    CreateDirectoryA(to.c_str(), nullptr);
    WIN32_FIND_DATAA d;
    HANDLE h = FindFirstFileA((from + "*").c_str(), &d);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    bool ok = true;
    do {
        const std::string name = d.cFileName;
        if (name == "." || name == "..")
            continue;
        if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            ok = CopyFolder(from + name + "\\", to + name + "\\") && ok;
        else
            ok = CopyFileA((from + name).c_str(), (to + name).c_str(), FALSE) && ok;
    } while (FindNextFileA(h, &d));
    FindClose(h);
    return ok;
}

}  // namespace test_files
