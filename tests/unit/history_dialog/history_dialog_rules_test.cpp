// The history logger dialog's rules: reading counts typed into its fields,
// taking the fields into the logger's settings (refusing what cannot be
// valid), the enable rules and the placement beside the opening window.
#include "tavi/windows/history_dialog/history_dialog_rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace tavi {
namespace {

TEST(HistoryDialogRules, CountsAreReadAsNumbersAndCutToIntegers)
{
    // Blanks around a number are skipped, a sign, fraction and exponent are read, and the fraction
    // is cut towards zero, so -12.9 gives -12. The range applies to the scaled value, not to the
    // digits typed: 99999999999999999999e-15 has too many digits for an integer but comes to just
    // under 100000 and gives 99999. The rows around 2147483647 and -2147483648 fix both ends of
    // the range.
    const struct {
        const char *text;
        CountParse result;
        std::int32_t value;
    } cases[] = {
        {"2000000", CountParse::Ok, 2000000},
        {"  1500.7 ", CountParse::Ok, 1500},
        {"2e6", CountParse::Ok, 2000000},
        {"1.5E+3", CountParse::Ok, 1500},
        {".9", CountParse::Ok, 0},
        {"-12.9", CountParse::Ok, -12},
        {"+7", CountParse::Ok, 7},
        {"1e-3", CountParse::Ok, 0},
        {"0e999", CountParse::Ok, 0},
        {"99999999999999999999e-15", CountParse::Ok, 99999},
        {"2147483647", CountParse::Ok, 2147483647},
        {"-2147483648", CountParse::Ok, INT32_MIN},
        {"2147483648", CountParse::OutOfRange, 0},
        {"-2147483649", CountParse::OutOfRange, 0},
        {"1e10", CountParse::OutOfRange, 0},
        {"1e999999999999", CountParse::OutOfRange, 0},
        {"", CountParse::Empty, 0},
        {"   ", CountParse::Empty, 0},
        {"abc", CountParse::NotNumber, 0},
        {"12abc", CountParse::NotNumber, 0},
        {"1 000", CountParse::NotNumber, 0},
        {"1,5", CountParse::NotNumber, 0},
        {"0x10", CountParse::NotNumber, 0},
        {"1e", CountParse::NotNumber, 0},
        {".", CountParse::NotNumber, 0},
        {"-", CountParse::NotNumber, 0},
        {"inf", CountParse::NotNumber, 0},
    };
    for (const auto &c : cases) {
        // No row expects 4242, so an output left alone can be told from one set to 0. The value
        // column of the refused rows is not used.
        std::int32_t v = 4242;
        EXPECT_EQ(ParseHistoryCount(c.text, &v), c.result) << '"' << c.text << '"';
        EXPECT_EQ(v, c.result == CountParse::Ok ? c.value : 4242) << '"' << c.text << "\": written only when read";
    }
    // A null text counts as an empty field, not as a bad number.
    std::int32_t v = 1;
    EXPECT_EQ(ParseHistoryCount(nullptr, &v), CountParse::Empty);
}

TEST(HistoryDialogRules, ControlsFollowTheLoggerAndTheCheckBox)
{
    // The four rows cover every pair of inputs. The lines flag follows the check box alone, even
    // while the logger runs; the other flags follow the running state alone. The wanted values are
    // set by position and are all bool, so reordering the members of HistoryDialogControls would
    // change their meaning without a compile error.
    const struct {
        bool running, checked;
        HistoryDialogControls want;
    } cases[] = {
        // locked, lines, check box, Apply, Start, Stop
        {false, true, {false, true, true, true, true, false}},
        {false, false, {false, false, true, true, true, false}},
        {true, true, {true, true, false, false, false, true}},
        {true, false, {true, false, false, false, false, true}},
    };
    for (const auto &c : cases) {
        const HistoryDialogControls got = HistoryDialogControlStates(c.running, c.checked);
        const std::string what = std::string(c.running ? "running" : "stopped") + (c.checked ? ", on line" : ", memory");
        EXPECT_EQ(got.fieldsLocked, c.want.fieldsLocked) << what;
        EXPECT_EQ(got.linesEnabled, c.want.linesEnabled) << what;
        EXPECT_EQ(got.checkEnabled, c.want.checkEnabled) << what;
        EXPECT_EQ(got.applyEnabled, c.want.applyEnabled) << what;
        EXPECT_EQ(got.startEnabled, c.want.startEnabled) << what;
        EXPECT_EQ(got.stopEnabled, c.want.stopEnabled) << what;
    }
}

TEST(HistoryDialogRules, OpensAtTheOwnersRightEdgeOrLeftOfItNearTheScreensRight)
{
    // The dialog is 440 wide and 250 high and keeps the owner's top. With the owner's right edge
    // at 799 it still opens there and ends at 1239; at 800 it would end at 1240, so it goes to the
    // left instead, from 460 - 440 = 20 up to the owner's left edge.
    const struct {
        Rect owner;
        Rect want;
    } cases[] = {
        {{10, 20, 350, 600}, {350, 20, 790, 270}},
        {{459, 5, 799, 585}, {799, 5, 1239, 255}},
        {{460, 5, 800, 585}, {20, 5, 460, 255}},
        {{900, 100, 1240, 680}, {460, 100, 900, 350}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(HistoryDialogPlacement(c.owner), c.want) << "owner right edge " << c.owner.right;
    }
}

class TakeInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetHistoryDefaults(params_);
        // Starting from 0 means that a 1 found after a take can only have come from the check box
        // in the input.
        params_.updateOnDisk = 0;
    }
    HistoryParams params_;
};

TEST_F(TakeInput, GoodValuesAreTakenAsTyped)
{
    const HistoryDialogInput in{"C:\\logs\\run.log", "5000.9", " 5 ", true};
    const HistoryDialogRefusal r = TakeHistoryDialogInput(in, 119, params_);
    EXPECT_FALSE(r.Any());
    EXPECT_STREQ(params_.fileName, "C:\\logs\\run.log");
    EXPECT_EQ(params_.maximum, 5000);
    EXPECT_EQ(params_.linesPerUpdate, 5) << "limits are the start's business";
    EXPECT_EQ(params_.updateOnDisk, 1);
    // With nothing refused the description is empty, with no line for the values that were taken.
    EXPECT_EQ(DescribeHistoryRefusal(r, in, params_), "");
}

TEST_F(TakeInput, RefusedValuesKeepTheirSettingAndAreNamed)
{
    // Each field fails in its own way here: a blank name, text after digits, and a number too
    // large for the setting.
    const HistoryDialogInput in{"  ", "12k", "99999999999", true};
    const HistoryDialogRefusal r = TakeHistoryDialogInput(in, 119, params_);
    EXPECT_TRUE(r.name);
    EXPECT_EQ(r.maximum, CountParse::NotNumber);
    EXPECT_EQ(r.lines, CountParse::OutOfRange);
    EXPECT_STREQ(params_.fileName, "rvx.log");
    EXPECT_EQ(params_.maximum, 2000000);
    EXPECT_EQ(params_.linesPerUpdate, 1000);
    EXPECT_EQ(params_.updateOnDisk, 1) << "the check box is always taken";
    // The description reads the kept values from the settings, so it is made after the take.
    // Refusals come in field order, one to a line, with no line break after the last.
    EXPECT_EQ(DescribeHistoryRefusal(r, in, params_),
              "Log file name: a name is needed; \"rvx.log\" is kept.\n"
              "Maximum Size: \"12k\" is not a number; 2000000 is kept.\n"
              "Lines per update: \"99999999999\" is out of range; 1000 is kept.");

    // One bad value does not stop the others.
    const HistoryDialogInput some{"x.log", "", "20", true};
    // This take goes on from the settings the first one left, so the maximum named as kept below
    // is still 2000000.
    const HistoryDialogRefusal r2 = TakeHistoryDialogInput(some, 119, params_);
    EXPECT_EQ(r2.maximum, CountParse::Empty);
    EXPECT_STREQ(params_.fileName, "x.log");
    EXPECT_EQ(params_.linesPerUpdate, 20);
    EXPECT_EQ(DescribeHistoryRefusal(r2, some, params_), "Maximum Size: \"\" is empty; 2000000 is kept.");

    // Off line the lines field is disabled: a bad text there is not taken
    // and refuses nothing.
    const HistoryDialogInput offLine{"x.log", "3000", "junk", false};
    // The lines value stays at the 20 taken before, while the maximum and the cleared check box
    // are still stored.
    const HistoryDialogRefusal r3 = TakeHistoryDialogInput(offLine, 119, params_);
    EXPECT_FALSE(r3.Any());
    EXPECT_EQ(params_.linesPerUpdate, 20);
    EXPECT_EQ(params_.maximum, 3000);
    EXPECT_EQ(params_.updateOnDisk, 0);
}

// A stored name longer than the field shows cut; saving the untouched field
// must not cut the stored name (it would name another file).
TEST_F(TakeInput, ALongNameShownCutStaysWholeUnlessEdited)
{
    const std::string longName = "D:\\" + std::string(200, 'n') + ".log";
    ASSERT_TRUE(SetHistoryFileName(params_, longName.c_str()));
    // The stored name has 3 + 200 + 4 = 207 characters, and its first 119 stand for what the field
    // can show. The same 119 is passed to the take, which needs it to recognise an untouched cut
    // name.
    const std::string shown = longName.substr(0, 119);
    HistoryDialogInput in{shown.c_str(), "2000", "10", true};
    EXPECT_FALSE(TakeHistoryDialogInput(in, 119, params_).Any());
    EXPECT_EQ(std::string(params_.fileName), longName);

    // The edited text is again 119 characters long and differs from the shown one only in its
    // last, so the length alone cannot tell an edit. Once edited, the typed text replaces the
    // whole stored name and the hidden tail is gone.
    const std::string edited = shown.substr(0, 118) + "X";
    in.fileName = edited.c_str();
    EXPECT_FALSE(TakeHistoryDialogInput(in, 119, params_).Any());
    EXPECT_EQ(std::string(params_.fileName), edited);
}

}  // namespace
}  // namespace tavi
