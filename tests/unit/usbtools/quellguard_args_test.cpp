/*
 * Runs the Quellguard command-line parser over short argument lists and checks both outcomes: the
 * options it fills in, or the exact error text including its newline. The cases go through a
 * helper that puts a program name in front and passes the list on as argc and argv. Options and
 * error string are made afresh for each case, so the defaults show wherever a case gives no value.
 */
#include "usbtools/quellguard/quellguard_args.h"

#include <gtest/gtest.h>

#include <vector>

using usbtools::ParseQuellguardArgs;
using usbtools::QuellguardOptions;

namespace {

// Takes args by value, so the case table stays as it is when the program name is inserted. An
// empty case arrives as argc 1.
bool Parse(std::vector<const char *> args, QuellguardOptions &o, std::string &error)
{
    args.insert(args.begin(), "Quellguard");
    return ParseQuellguardArgs(static_cast<int>(args.size()), args.data(), o, error);
}

}  // namespace

TEST(QuellguardArgs, OptionsAndNumbers)
{
    struct Case { std::vector<const char *> args; int debug, loop, reset, t1, t2, pause; };
    const Case cases[] = {
        {{}, 0, 0, 0, 1, 0, 1},
        {{"-D", "-L", "5", "0", "2"}, 1, 1, 0, 5, 0, 2},
        {{"-x", "3"}, 0, 0, 0, 3, 0, 1},
        {{"-reset", "-debug"}, 1, 0, 1, 1, 0, 1},
        {{"4", "2", "9", "junk"}, 0, 0, 0, 4, 2, 9},
        {{"-l", "5", "-3"}, 0, 1, 0, 5, -3, 1},   // a negative time-out is the library's business
        {{"-l", "1", "0", "0"}, 0, 1, 0, 1, 0, 0},
    };
    for (const Case &c : cases) {
        QuellguardOptions o;
        std::string error;
        bool ok = Parse(c.args, o, error);
        ASSERT_TRUE(ok) << error;
        // Compared as one vector, a mismatch prints all six values. For -D -L 5 0 2 that is 1, 1,
        // 0, 5, 0, 2.
        EXPECT_EQ((std::vector<int>{o.debug, o.loop, o.reset, o.timeout1, o.timeout2, o.pause}),
                  (std::vector<int>{c.debug, c.loop, c.reset, c.t1, c.t2, c.pause}));
    }
}

TEST(QuellguardArgs, BadNumbers)
{
    struct Case { std::vector<const char *> args; const char *error; };
    const Case cases[] = {
        {{"abc"}, "illegal timeout 1 (abc)\n"},
        {{"-l", "5", "x"}, "illegal timeout 2 (x)\n"},
        {{"5", "0", "y"}, "illegal time between calms (y)\n"},
        {{"5", "0", "-1"}, "illegal time between calms (-1)\n"},
        {{"7", "-d"}, "illegal timeout 2 (-d)\n"},  // options end at the first number
    };
    for (const Case &c : cases) {
        QuellguardOptions o;
        std::string error;
        EXPECT_FALSE(Parse(c.args, o, error));
        EXPECT_EQ(error, c.error);
    }
}
