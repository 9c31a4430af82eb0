/*
 * Checks the path helpers that edit or compose text in buffers of a given size, and the tests for
 * acceptable names and absolute paths. The sizes count the terminator, and the cases sit on both
 * sides of the limit. On failure the two kinds of helper differ: those that edit in place leave
 * the text unchanged, while those that compose a new path leave an empty string.
 */
#include "tavi/core/util/path_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace tavi;

TEST(PathUtil, AddBackslash)
{
    struct Case {
        const char *in;
        std::size_t size;
        bool ok;
        const char *want;
    };
    // An empty text stays empty; a lone backslash would mean the root of the current drive. "abc"
    // needs 3 + 1 + 1 = 5 bytes and just fits, "abcd" would need 6.
    const Case cases[] = {
        {"d:\\cfg", 16, true, "d:\\cfg\\"},
        {"d:\\cfg\\", 16, true, "d:\\cfg\\"},
        {"", 16, true, ""},
        {"abc", 5, true, "abc\\"},
        {"abcd", 5, false, "abcd"},  // no room: unchanged
    };
    for (const Case &c : cases) {
        // The real buffer is larger than any size passed in, so the 'Z' at index size shows a
        // write past the stated end without harming the test.
        char buf[32];
        std::memset(buf, 'Z', sizeof buf);
        std::strcpy(buf, c.in);
        EXPECT_EQ(AddBackslash(buf, c.size), c.ok) << c.in;
        EXPECT_STREQ(buf, c.want);
        EXPECT_EQ(buf[c.size], 'Z');
    }
    // No terminator within the size: the search for the end has to stop there and report failure.
    char raw[4] = {'a', 'b', 'c', 'd'};  // unterminated
    EXPECT_FALSE(AddBackslash(raw, sizeof raw));
}

TEST(PathUtil, ReplaceExtension)
{
    struct Case {
        const char *in;
        const char *ext;
        std::size_t size;
        bool ok;
        const char *want;
    };
    // Only the last dot after the last slash or backslash starts an extension. "rec" and ".gpp"
    // take 3 + 4 + 1 = 8 bytes; ".gpp1" needs a ninth.
    const Case cases[] = {
        {"rec.dat", ".gpp", 32, true, "rec.gpp"},
        {"rec", ".gpp", 32, true, "rec.gpp"},
        {"c:\\a.b\\file", ".fgr", 32, true, "c:\\a.b\\file.fgr"},  // a dot in a folder does not count
        {"c:/a.b/file.x", ".fgr", 32, true, "c:/a.b/file.fgr"},
        {"a.tar.gz", ".gpp", 32, true, "a.tar.gpp"},
        {"rec.d", ".gpp", 8, true, "rec.gpp"},
        {"rec.d", ".gpp1", 8, false, "rec.d"},  // would not fit: unchanged
    };
    for (const Case &c : cases) {
        char buf[32];
        std::strcpy(buf, c.in);
        EXPECT_EQ(ReplaceExtension(buf, c.size, c.ext), c.ok) << c.in;
        EXPECT_STREQ(buf, c.want);
    }
}

TEST(PathUtil, SafePathComponent)
{
    struct Case {
        const char *name;
        bool safe;
    };
    // Dots are fine inside or before other characters, but names of only dots and blanks are
    // refused, as Windows drops trailing ones and ".. " could end up as "..". Separators, colons
    // and the newline are refused as well.
    const Case cases[] = {
        {"drive.par", true}, {"slave_1", true},  {"a..b", true},     {".hidden", true},
        {"", false},         {nullptr, false},   {".", false},       {"..", false},
        {". .", false},      {".. ", false},     {"..\\x", false},   {"a/b", false},
        {"a\\b", false},     {"c:x", false},     {"c:", false},      {"a\nb", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsSafePathComponent(c.name), c.safe) << (c.name ? c.name : "(null)");
}

TEST(PathUtil, JoinPathNeverOverflows)
{
    struct Case {
        const char *folder;
        const char *name;
        std::size_t size;
        bool ok;
        const char *want;
    };
    // A separator is added only where the folder does not already end in one of either kind. The
    // limit case needs 4 + 1 + 5 + 1 = 11 bytes.
    const Case cases[] = {
        {"d:\\cfg", "a.sav", 32, true, "d:\\cfg\\a.sav"},
        {"d:\\cfg\\", "a.sav", 32, true, "d:\\cfg\\a.sav"},
        {"d:/cfg/", "a.sav", 32, true, "d:/cfg/a.sav"},
        {"", "a.sav", 32, true, "a.sav"},
        {nullptr, "a.sav", 32, true, "a.sav"},
        {"d:\\c", "a.sav", 11, true, "d:\\c\\a.sav"},  // exactly fits
        {"d:\\c", "a.sav", 10, false, ""},           // one byte short: refused
    };
    for (const Case &c : cases) {
        char buf[64];
        std::memset(buf, 'Z', sizeof buf);
        EXPECT_EQ(JoinPath(buf, c.size, c.folder, c.name), c.ok) << c.name;
        // The buffer was full of 'Z', so an empty string after a refusal shows that the function
        // itself cleared it.
        EXPECT_STREQ(buf, c.want);
        EXPECT_EQ(buf[c.size], 'Z');
    }
}

TEST(PathUtil, SettingsPath)
{
    struct Case {
        const char *name;
        const char *folder;
        bool ok;
        const char *want;
    };
    const Case cases[] = {
        {"c:\\x\\a.sav", "d:\\cfg", true, "c:\\x\\a.sav"},  // a path stands as it is
        {"a.sav", "d:\\cfg", true, "d:\\cfg\\a.sav"},
        {"a.sav", "d:\\cfg\\", true, "d:\\cfg\\a.sav"},
        {"a.sav", nullptr, true, "a.sav"},
        {nullptr, "d:\\cfg", false, ""},
    };
    for (const Case &c : cases) {
        char buf[kMaxPathText + 1];
        EXPECT_EQ(ComposeSettingsPath(buf, sizeof buf, c.name, c.folder), c.ok);
        EXPECT_STREQ(buf, c.want);
    }

    std::string folder(300, 'f');
    std::string name(120, 'n');
    char buf[kMaxPathText + 1];
    EXPECT_FALSE(ComposeSettingsPath(buf, sizeof buf, name.c_str(), folder.c_str()));  // 421 characters
    EXPECT_STREQ(buf, "");
    // These 423 characters are a path already, so no folder is joined; the length limit holds on
    // this route too.
    std::string longPath = "c:\\" + std::string(420, 'p');
    EXPECT_FALSE(ComposeSettingsPath(buf, sizeof buf, longPath.c_str(), nullptr));
    EXPECT_STREQ(buf, "");
}

TEST(PathUtil, AbsolutePath)
{
    // A leading slash or backslash is enough even without a drive, but one further in is not.
    EXPECT_TRUE(IsAbsolutePath("c:\\x"));
    EXPECT_TRUE(IsAbsolutePath("\\x"));
    EXPECT_TRUE(IsAbsolutePath("/x"));
    EXPECT_FALSE(IsAbsolutePath("x\\y"));
    EXPECT_FALSE(IsAbsolutePath(""));
    EXPECT_FALSE(IsAbsolutePath(nullptr));
}
