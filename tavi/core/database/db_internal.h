// Helpers shared by the files of the database module.
#pragma once
#include <cstdarg>
#include <cstdio>
#include <string>

#include "tavi/core/util/text_util.h"

namespace tavi {
namespace dbdetail {

// printf-style text as a string.
inline constexpr auto &Format = FormatString;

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
