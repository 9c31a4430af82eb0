// Scratch files of the tests, in the test framework's temporary folder.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

// TempDir ends with a path separator. The prefix becomes part of a plot name taken from the file.
inline std::string TempPath(const std::string &name)
{
    return ::testing::TempDir() + "freqplot_" + name;
}

inline void WriteFile(const std::string &path, const std::string &bytes)
{
    // Binary mode keeps CR LF and zero bytes unchanged.
    std::FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Returns an empty string if the file cannot be opened, so callers can't tell that from an empty
// file.
inline std::string ReadFile(const std::string &path)
{
    std::string out;
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    std::fclose(f);
    return out;
}
