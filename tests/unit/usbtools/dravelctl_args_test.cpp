/*
 * Feeds argument lists to ParseDravelctlArgs and checks the settings, flags and error text that
 * come back. The program name in argv[0] picks one of two grammars: the usual one with options,
 * values and lamp names, or the short Tervane form. Arguments are read from left to right; later
 * ones can replace what earlier ones set, and the first error stops the reading. The helpers turn
 * the results into vectors, so a failed comparison prints whole lists.
 */
#include "usbtools/dravelctl/dravelctl_args.h"

#include <gtest/gtest.h>

#include <vector>

using usbtools::DravelctlCommand;
using usbtools::ParseDravelctlArgs;
using usbtools::SwitchSettings;

namespace {

struct Parsed {
    bool ok;
    DravelctlCommand command;
    std::string message;
};

// Unlike the argv of main, the array has no null pointer after the last argument, so the parser
// must go by the count.
Parsed Parse(std::vector<const char *> argv)
{
    Parsed p;
    p.ok = ParseDravelctlArgs(static_cast<int>(argv.size()), argv.data(), p.command, p.message);
    return p;
}

std::vector<int> SwitchList(const SwitchSettings &s)
{
    std::vector<int> ids;
    for (int id : s.switches) ids.push_back(id);
    return ids;
}

// Fills an expected list with zeros to its full length. Zero can mark an unused position because
// switch numbers are stored plus 16: switch 0 is 16.
std::vector<int> List(std::vector<int> head)
{
    head.resize(usbtools::kSwitchListSize, 0);
    return head;
}

}  // namespace

TEST(DravelctlArgs, Defaults)
{
    Parsed p = Parse({"Dravelctl"});
    ASSERT_TRUE(p.ok);
    const SwitchSettings &s = p.command.settings;
    // The value, serial and interval count of -1 mean that none was given, which keeps them apart
    // from a real 0.
    EXPECT_EQ((std::vector<int>{s.debug, s.read, s.print, s.secure, s.value, s.serial, s.mode, s.binary,
                                s.reset, s.interval, s.intervalCount}),
              (std::vector<int>{0, 0, 0, 0, -1, -1, 1, 0, 0, 0, -1}));
    EXPECT_FALSE(s.pulse);
    EXPECT_EQ(SwitchList(s), List({16}));
    EXPECT_TRUE(s.registryBase.empty());
}

TEST(DravelctlArgs, ValuesLampsAndFlags)
{
    // A number is read up to its first other character, so "12abc" is 12. Lamp names count by
    // their first letter in either case and add up as bits: "r" and "g" give 2 | 4 = 6. Naming a
    // lamp also sets the value to 0 in place of -1.
    struct Case { std::vector<const char *> argv; int value, mode, read, print, debug; };
    const Case cases[] = {
        {{"Dravelctl", "1"}, 1, 1, 0, 0, 0},
        {{"Dravelctl", "12abc"}, 12, 1, 0, 0, 0},
        {{"Dravelctl", "r", "g"}, 0, 2 | 4, 0, 0, 0},
        {{"Dravelctl", "Yellow"}, 0, 8, 0, 0, 0},
        {{"Dravelctl", "o"}, 0, 0, 0, 0, 0},
        {{"Dravelctl", "ON"}, 0, 0, 0, 0, 0},       // read by its first character: all lamps off
        {{"Dravelctl", "1", "-r"}, 1, 1, 1, 1, 0},
        {{"Dravelctl", "-R"}, -1, 1, 1, 0, 0},
        {{"Dravelctl", "-debug"}, -1, 1, 0, 0, 1},
    };
    for (const Case &c : cases) {
        Parsed p = Parse(c.argv);
        ASSERT_TRUE(p.ok) << p.message;
        const SwitchSettings &s = p.command.settings;
        EXPECT_EQ((std::vector<int>{s.value, s.mode, s.read, s.print, s.debug}),
                  (std::vector<int>{c.value, c.mode, c.read, c.print, c.debug}))
            << c.argv[1];
    }
}

TEST(DravelctlArgs, SwitchLists)
{
    // "1,3" becomes 16 + 1 = 17 and 16 + 3 = 19, and the "0" after it is the value, not a switch.
    // "123" is read as 12, giving 28, and "1;2" stops at the semicolon. A second -# writes from
    // the first position again, so 17, 18, 19 turns into 25, 18, 19. In the last row sixteen
    // entries fill the list and the seventeenth number is dropped.
    struct Case { std::vector<const char *> argv; std::vector<int> ids; };
    const Case cases[] = {
        {{"Dravelctl", "-#", "1,3", "0"}, List({17, 19})},
        {{"Dravelctl", "-#", "123"}, List({28})},                 // the third digit ends the list
        {{"Dravelctl", "-#", "15,"}, List({31})},
        {{"Dravelctl", "-#", "1;2"}, List({17})},
        {{"Dravelctl", "-#", "1,2,3", "-#", "9"}, List({25, 18, 19})},  // later positions stay
        {{"Dravelctl", "-#", "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16"},
         {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31}},
    };
    for (const Case &c : cases) {
        Parsed p = Parse(c.argv);
        ASSERT_TRUE(p.ok) << c.argv[2];
        EXPECT_EQ(SwitchList(p.command.settings), c.ids) << c.argv[2];
    }
}

TEST(DravelctlArgs, IntervalsPulsesAndDevices)
{
    Parsed p = Parse({"Dravelctl", "-I", "500"});
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.command.settings.interval, 500);
    EXPECT_EQ(p.command.settings.intervalCount, 1);
    // No value was given, yet the interval sets it to 1; the explicit 0 in the next call replaces
    // that.
    EXPECT_EQ(p.command.settings.value, 1);

    // "-i" after "-I" keeps the count of one.
    p = Parse({"Dravelctl", "-I", "500", "-i", "20", "0"});
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.command.settings.interval, 20);
    EXPECT_EQ(p.command.settings.intervalCount, 1);
    EXPECT_EQ(p.command.settings.value, 0);

    p = Parse({"Dravelctl", "-p", "3", "5", "-r"});
    ASSERT_TRUE(p.ok);
    EXPECT_TRUE(p.command.settings.pulse);
    // The delays run up to the first argument that is no positive number; "-r" ends them here and
    // still takes effect as an option.
    EXPECT_EQ(p.command.settings.pulseDelays, (std::vector<int>{3, 5}));
    EXPECT_EQ(p.command.settings.read, 1);

    // The argument that ends the pulse list is read on its own.
    p = Parse({"Dravelctl", "-p", "3", "0"});
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.command.settings.pulseDelays, (std::vector<int>{3}));
    EXPECT_EQ(p.command.settings.value, 0);

    p = Parse({"Dravelctl", "-n", "4711", "-n", "08-1f-0000abcd-"});
    ASSERT_TRUE(p.ok);
    // -n accepts two forms, a plain number for the serial and a dashed text for the registry base.
    // They fill separate fields, so the second -n leaves 4711 in place.
    EXPECT_EQ(p.command.settings.serial, 4711);
    EXPECT_EQ(p.command.settings.registryBase, "08-1f-0000abcd-");

    p = Parse({"Dravelctl", "-h", "-l", "-v"});
    ASSERT_TRUE(p.ok);
    EXPECT_TRUE(p.command.usage && p.command.list && p.command.version);
}

TEST(DravelctlArgs, Errors)
{
    // Messages repeat the argument as typed, so "-P" keeps its capital. An interval must be above
    // zero, and an empty item as in "1,,2" is an error although a comma at the end is accepted.
    struct Case { std::vector<const char *> argv; const char *message; };
    const Case cases[] = {
        {{"Dravelctl", "-q"}, "illegal argument -q\n"},
        {{"Dravelctl", "-"}, "illegal argument -\n"},
        {{"Dravelctl", "x1"}, "illegal argument x1\n"},
        {{"Dravelctl", "-#"}, "missing switch -#\n"},
        {{"Dravelctl", "-#", "x"}, "illegal switch number x\n"},
        {{"Dravelctl", "-#", "1,,2"}, "illegal switch number 1,,2\n"},
        {{"Dravelctl", "-i"}, "missing interval -i\n"},
        {{"Dravelctl", "-i", "0"}, "illegal interval 0\n"},
        {{"Dravelctl", "-I", "-5"}, "illegal interval -5\n"},
        {{"Dravelctl", "-n"}, "missing serial number -n\n"},
        {{"Dravelctl", "-N", "abc"}, "illegal serial number abc\n"},
        {{"Dravelctl", "-P"}, "missing pulse delay -P\n"},
        {{"Dravelctl", "-q", "-v"}, "illegal argument -q\n"},    // the first error ends the reading
    };
    for (const Case &c : cases) {
        Parsed p = Parse(c.argv);
        EXPECT_FALSE(p.ok) << c.argv[1];
        EXPECT_EQ(p.message, c.message);
        // Matters for the last row: the -v behind the bad argument must not have been read.
        EXPECT_FALSE(p.command.version);
    }
}

TEST(DravelctlArgs, TervaneForm)
{
    // The Tervane form takes an optional serial and then ON or OFF in capitals, and ignores what
    // follows. Its failures carry no message. In rows that fail, the serial and value columns are
    // not compared.
    struct Case { std::vector<const char *> argv; bool ok; int serial, value; };
    const Case cases[] = {
        {{"Tervane", "4711", "ON"}, true, 4711, 1},
        {{"Tervane", "OFF"}, true, -1, 0},
        {{"Tervane", "OFF", "junk"}, true, -1, 0},
        {{"Tervane"}, false, -1, -1},
        {{"Tervane", "on"}, false, -1, -1},
        {{"Tervane", "4711"}, false, 4711, -1},
        {{"Tervane", "-r"}, false, -1, -1},
        {{"tervane", "ON"}, true, -1, 0},          // another name: the usual form, "ON" = lamps off
    };
    for (const Case &c : cases) {
        Parsed p = Parse(c.argv);
        // The size check is for the row that has only the program name, where argv[1] does not
        // exist.
        EXPECT_EQ(p.ok, c.ok) << c.argv[0] << " " << (c.argv.size() > 1 ? c.argv[1] : "");
        EXPECT_EQ(p.message, "");
        if (c.ok) {
            EXPECT_EQ(p.command.settings.serial, c.serial);
            EXPECT_EQ(p.command.settings.value, c.value);
        }
    }
}
