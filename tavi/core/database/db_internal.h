// Helpers shared by the files of the database module.
#pragma once
#include <cstdarg>
#include <cstdio>
#include <string>

namespace tavi {
namespace dbdetail {

#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
inline std::string Format(const char *fmt, ...)
{
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

// Opens a text file of the configuration folder for reading. The files are
// read in binary mode: the line reader handles every line end itself.
inline std::FILE *OpenText(const std::string &path) { return std::fopen(path.c_str(), "rb"); }

struct FileCloser {
    std::FILE *f;
    ~FileCloser()
    {
        if (f)
            std::fclose(f);
    }
};

}  // namespace dbdetail
}  // namespace tavi
