// A scratch configuration folder for one test, removed afterwards.
#pragma once
#include "tavi/core/database/db_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

class TempTree {
public:
    TempTree()
    {
        // The counter keeps several trees in one test apart. It starts at 0 again in the next run,
        // so a folder of the same name may be left over.
        static int counter = 0;
        const testing::TestInfo *t = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("tavi_db_") + (t ? t->name() : "x") + "_" + std::to_string(counter++);
        root_ = std::filesystem::path(testing::TempDir()) / name;
        std::error_code ec;
        // Leftovers of an aborted run would mix with the new files. A failure here is ignored, but
        // create_directories throws if the folder cannot be made.
        std::filesystem::remove_all(root_, ec);
        std::filesystem::create_directories(root_);
    }
    ~TempTree()
    {
        // The error_code form does not throw on a file system error, which would end the program
        // inside a destructor.
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    // A copy would name the same folder, and the first of the two to go would delete it under the
    // other.
    TempTree(const TempTree &) = delete;
    TempTree &operator=(const TempTree &) = delete;

    // Writes a file; rel uses '/' between folders.
    void Write(const std::string &rel, const std::string &content) const
    {
        std::filesystem::path p = root_ / std::filesystem::path(rel);
        std::filesystem::create_directories(p.parent_path());
        // Binary mode keeps line ends as given, and an existing file is replaced.
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out << content;
    }
    void Remove(const std::string &rel) const
    {
        std::error_code ec;
        std::filesystem::remove(root_ / std::filesystem::path(rel), ec);
    }
    bool Exists(const std::string &rel) const { return std::filesystem::exists(root_ / std::filesystem::path(rel)); }
    std::string Read(const std::string &rel) const
    {
        std::ifstream in(root_ / std::filesystem::path(rel), std::ios::binary);
        // A missing file also reads as an empty string; Exists tells the two apart.
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The folder as the database is given it, ending in a separator.
    std::string Folder() const { return root_.string() + tavi::kPathSeparator; }

private:
    std::filesystem::path root_;
};
