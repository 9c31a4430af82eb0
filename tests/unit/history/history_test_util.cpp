/*
 * Builds controller frames and handles the scratch files through which the history tests check
 * what reaches the disk. A test asks for a path, lets the code under test or WriteBytes fill it,
 * inspects it by size or content, and removes it itself. Paths depend on the running test, so the
 * same name gives the same path within one test and another path in the next.
 */
#include "history_test_util.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

namespace histtest {

std::vector<unsigned char> MakeFrame(unsigned char start, unsigned char slave, unsigned char code,
                                     std::initializer_list<unsigned char> payload)
{
    std::vector<unsigned char> f;
    f.reserve(payload.size() + 5);
    f.push_back(start);
    f.push_back(0);
    f.push_back(slave);
    f.push_back(code);
    for (unsigned char b : payload)
        f.push_back(b);
    // Set before the checksum is added, so it equals the checksum's index: three payload bytes
    // give 7.
    f[1] = static_cast<unsigned char>(f.size());
    unsigned sum = 0;
    for (unsigned char b : f)
        sum += b;
    f.push_back(static_cast<unsigned char>(sum));
    return f;
}

std::string ScratchPath(const std::string &name)
{
    // Computed once per process, so repeated calls agree.
    static const std::string run =
        std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000007);
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string test = info ? std::string(info->test_suite_name()) + "." + info->name() : "none";
    for (char &c : test)
        if (c == '/')
            c = '_';
    return ::testing::TempDir() + "tavi-hist-" + run + "-" + test + "-" + name;
}

void RemoveFile(const std::string &path)
{
    std::remove(path.c_str());
}

long FileSize(const std::string &path)
{
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return -1;
    std::fseek(f, 0, SEEK_END);
    long n = std::ftell(f);
    std::fclose(f);
    return n;
}

std::vector<unsigned char> FileBytes(const std::string &path)
{
    std::vector<unsigned char> bytes;
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return bytes;
    // An int keeps the byte 0xFF distinct from EOF.
    int c;
    while ((c = std::fgetc(f)) != EOF)
        bytes.push_back(static_cast<unsigned char>(c));
    std::fclose(f);
    return bytes;
}

void WriteBytes(const std::string &path, const std::vector<unsigned char> &bytes)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    // A failed assertion leaves only this function; the calling test runs on.
    ASSERT_NE(f, nullptr) << path;
    if (!bytes.empty()) {
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    }
    std::fclose(f);
}

}  // namespace histtest
