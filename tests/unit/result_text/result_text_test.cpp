/*
 * Pins the exact wording of result codes and task results, and the colours of palette entries and
 * colour bytes. Text() runs FormatResultText on a prefilled buffer, while the case tables vary the
 * code, the name, the slave and the name source. FakeNames gives the three answers a lookup can
 * give: a name, an empty name, or no entry.
 */
#include "tavi/core/result/result_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace tavi;

namespace {

// A controller database with a name for slave 2 only.
class FakeNames : public SlaveNameSource {
public:
    bool SlaveName(int slave, char *out, std::size_t size) const override
    {
        if (slave == 2) {
            std::snprintf(out, size, "drv");
            return true;
        }
        if (slave == 3) {  // present in the table but nameless
            out[0] = '\0';
            return true;
        }
        return false;
    }
};

std::string Text(int code, const char *name = "", int slave = 0, const SlaveNameSource *names = nullptr)
{
    char out[kResultTextSize];
    // The fill makes a missing terminator show up, because the returned string would then run on
    // into the Z bytes.
    std::memset(out, 'Z', sizeof out);
    FormatResultText(code, name, slave, out, sizeof out, names);
    return out;
}

}  // namespace

TEST(ResultText, CodesAndTheirTexts)
{
    FakeNames names;
    struct Case {
        int code;
        const char *name;
        int slave;
        bool withNames;
        const char *want;
    };
    // With a name source and a slave in 0...31 the slave prints as name(number), and only the name
    // part is dropped when the lookup fails or gives an empty text. Without a source, or out of
    // that range, it prints as "slave N". A relayed result gets " R" after its usual text.
    const Case cases[] = {
        {0, "", 0, false, "OK"},
        {4, "", 0, false, "No Ans"},
        {18, "", 0, false, "ecat tst"},
        {19, "", 0, false, "Error 19"},
        {31, "", 0, false, "Slave number out of range: 0...31"},
        {104, "", 0, false, "No Ans"},
        {155, "", 0, false, "Local communication  blocked"},
        {156 | kRelayedResult, "", 0, false, "Communication Fail R"},
        {201, "foo", 2, true, "Unrecognized variable 'foo' in drv(2)"},
        {201, "foo", 2, false, "Unrecognized variable 'foo' in slave 2"},
        {201, "foo", 5, true, "Unrecognized variable 'foo' in (5)"},       // no name for that slave
        {201, "foo", 3, true, "Unrecognized variable 'foo' in (3)"},       // empty name
        {252, "", 0, true, "(0) is not defined in cnf file"},
        {201, "foo", -1, true, "Unrecognized variable 'foo' in slave -1"}, // out of 0...31
        {201, "foo", 40, true, "Unrecognized variable 'foo' in slave 40"}, // out of 0...31
        {202, "", 2, true, "drv(2) is not defined in cnf file"},
        {252, "", 7, false, "slave 7 is not defined in cnf file"},
        {602, "", 2, true, "drv(2) is not defined in cnf file"},
        {221, "x64", 0, false, "Variable 'x64' is a 64 bit type"},
        {251, "run", 2, true, "Unrecognized function 'run' in drv(2)"},
        {261, "", 2, true, "drv(2) is in BOOT mode"},
        {273, "", 0, false, "Number of vars out of range: 1...20"},
        {274, "", 0, false, "Expexted answer length too big"},
        {403, "", 0, false, "Error 403"},
        {505, "", 0, false, "Slave Error"},
        {600, "", 0, false, "State number out of range "},
        {601, "st", 2, true, "Unrecognized state 'st' in drv(2)"},
        {803, "zap", 0, false, "Unrecognized command 'zap'"},
        {1000, "", 0, false, "Communication driver is NULL"},
        {403 | kRelayedResult, "", 0, false, "Error 403 R"},
        {0x01000000 | 4, "", 0, false, "No Ans"},  // only bits 0-23 carry the code
        {-1, "", 0, false, "Error -1"},            // negative results print whole
        {-100, "", 0, false, "Error -100"},
        {201, nullptr, 1, false, "Unrecognized variable '' in slave 1"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Text(c.code, c.name, c.slave, c.withNames ? &names : nullptr), c.want) << c.code;
}

TEST(ResultText, OutputIsBoundedAndNamesAreCut)
{
    std::string longName(1000, 'n');
    // The name is cut before it goes into the sentence, so the closing quote and the slave number
    // survive a name of 1000 characters.
    std::string t = Text(201, longName.c_str(), 1);
    EXPECT_EQ(t, "Unrecognized variable '" + std::string(kResultNameMax, 'n') + "' in slave 1");

    char small[12];
    // The call is told 8 of the 12 bytes: seven characters and the terminator fill them, the relay
    // mark is cut off, and small[8] is the first byte that must stay untouched.
    std::memset(small, 'Z', sizeof small);
    FormatResultText(157 | kRelayedResult, "", 0, small, 8, nullptr);
    EXPECT_STREQ(small, "No conn");
    EXPECT_EQ(small[8], 'Z') << "wrote past the given size";

    FormatResultText(0, "", 0, nullptr, 10, nullptr);  // no buffer: nothing happens
}

TEST(ResultText, TaskResults)
{
    struct Case {
        int result;
        const char *want;
    };
    // 805 gives the text that code 505 has in the table above, and 1100 prints as 800, both 300
    // lower than the result passed in. 703 and 0 write nothing at all.
    const Case cases[] = {
        {702, "No task is in idle"}, {704, "Can't run in BOOT mode"}, {705, "Not supported yet"},
        {801, "No Support"},         {805, "Slave Error"},             {703, "unchanged"},
        {0, "unchanged"},            {1100, "Error 800"},
    };
    for (const Case &c : cases) {
        // The buffer starts with a known text so that a call which leaves it alone can be told
        // from one that writes an empty string.
        char out[kResultTextSize] = "unchanged";
        FormatTaskResultText(c.result, 0, out, sizeof out);
        EXPECT_STREQ(out, c.want) << c.result;
    }
}

TEST(ResultText, PaletteAndModeColours)
{
    EXPECT_EQ(MessagePaletteColour(0), 0x02000000u);
    EXPECT_EQ(MessagePaletteColour(20), 0x0250645Au);
    EXPECT_EQ(MessagePaletteColour(39), 0x02000000u);
    // Indexes 40 and -1 both give the colour of entry 0. Entry 39 has that same colour, so the -1
    // check would also pass if the index wrapped round.
    EXPECT_EQ(MessagePaletteColour(40), MessagePaletteColour(0));
    EXPECT_EQ(MessagePaletteColour(-1), MessagePaletteColour(0));

    struct Case {
        unsigned char byte;
        std::uint32_t want;
    };
    // The expected values are palette colours, so a change to one of the named palette entries has
    // to be made here as well.
    const Case cases[] = {
        {0x8C, 0x02FF0000},  // palette 3
        {0x00, 0x02640000},  // palette 38
        {0x2F, 0x02640064},  // palette 22
        {0x9A, 0x02003CBE},  // palette 15
        {0xF0, 0x02646400},  // palette 37
    };
    for (const Case &c : cases)
        EXPECT_EQ(GetNibbleColour(c.byte), c.want) << int(c.byte);
}
