// The setup window's rules without a window: boxes read into a record
// through the settings sanitiser, the rate list's entry, the enables per
// medium and link, and when "Apply" has something to do.
#include "tavi/windows/comsetup/settings_form.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tavi {
namespace {

// Feeds strings and flags to the form rules and checks the records, list indexes and enables they
// give back. Typical() builds a form of acceptable values, so a test changes just the inputs it is
// about. ReadForm writes into the record it is given and reports a refused local port through a
// pointer, while RateListIndex, EnablesFor and ApplyEnabled answer from their arguments. Each test
// starts from DefaultCommSettings or plain arguments, so none depends on another.
FormInput Typical()
{
    FormInput in;
    in.box[kBoxRetries] = "3";
    in.box[kBoxTimeout] = "200";
    in.box[kBoxRetryPause] = "20";
    // The CAN boxes hold hexadecimal digits without a prefix: this is 0x120, or 288, not 120.
    in.box[kBoxCanTx] = "00000120";
    in.box[kBoxCanRx] = "00000160";
    in.box[kBoxUnused] = "";
    in.box[kBoxPacing] = "5";
    in.box[kBoxIp] = "10.0.0.7";
    in.box[kBoxRemotePort] = "10001";
    in.box[kBoxLocalPort] = "4000";
    for (bool &s : in.switches)
        s = true;
    return in;
}

TEST(SettingsForm, BoxesAreReadAndCorrectedByTheSanitiser)
{
    // Retries of 0, 200 or "abc" fall back to 8 while 150 is kept. Pacing is held to a limit at
    // both ends, 2000 giving 1000 and -3 giving 0. A timeout too long for 32 bits ends as 1, just
    // as 0 does.
    const struct {
        FormBox box;
        const char *text;
        // A pointer to member lets one loop check a different field in each row.
        int32_t CommSettings::*field;
        int32_t expected;
    } cases[] = {
        {kBoxRetries, "0", &CommSettings::retries, 8},
        {kBoxRetries, "200", &CommSettings::retries, 8},
        {kBoxRetries, "150", &CommSettings::retries, 150},
        {kBoxRetries, "abc", &CommSettings::retries, 8},
        {kBoxTimeout, "0", &CommSettings::answerTimeout, 1},
        {kBoxTimeout, "99999999999999", &CommSettings::answerTimeout, 1},
        {kBoxRetryPause, "-1", &CommSettings::retryPause, 0},
        {kBoxPacing, "2000", &CommSettings::canPacing, 1000},
        {kBoxPacing, "-3", &CommSettings::canPacing, 0},
        {kBoxCanTx, "1fffffff", &CommSettings::canTxBase, 0x1FFFFFFF},
        {kBoxRemotePort, "4001", &CommSettings::remotePort, 4001},
    };
    for (const auto &c : cases) {
        CommSettings r = DefaultCommSettings();
        FormInput in = Typical();
        in.box[c.box] = c.text;
        // Starts as true to prove that ReadForm writes it. A corrected box is not a bad one: the
        // local port is 4000 in these rows, so the flag must come back false.
        bool bad = true;
        ReadForm(r, in, &bad);
        EXPECT_EQ(r.*c.field, c.expected) << "box " << c.box << " \"" << c.text << "\"";
        EXPECT_FALSE(bad);
    }
}

TEST(SettingsForm, SwitchesFlagsAndTheReservedWord)
{
    CommSettings r = DefaultCommSettings();
    // Starts other than 0, so that the clearing can be seen.
    r.reserved = 77;
    FormInput in = Typical();
    in.switches[2] = false;  // "Accept messages"
    in.canStandard = true;
    // The pointer may be null when the caller does not need to know about the port.
    ReadForm(r, in, nullptr);
    EXPECT_EQ(r.reserved, 0);
    EXPECT_EQ(r.canFlags, 2);
    EXPECT_EQ(r.msgPolling, 0);
    EXPECT_EQ(r.comOn, 1);
    EXPECT_EQ(r.stateRecovery, 1);
    EXPECT_EQ(r.showTerminal, 1);
    EXPECT_STREQ(r.ipAddress, "10.0.0.7");
    EXPECT_EQ(r.localPort, 4000);
    in.canStandard = false;
    in.box[kBoxIp] = "123.123.123.123456";  // longer than the field: cut and terminated
    // The same record is read into again: canFlags must go from 2 to 4, not to 6, so the old value
    // is replaced. Of the 18 address characters at most 15 fit before the terminator at index 15.
    ReadForm(r, in, nullptr);
    EXPECT_EQ(r.canFlags, 4);
    EXPECT_EQ(r.ipAddress[15], '\0');
}

TEST(SettingsForm, ALocalPortOutsideItsRangeLeavesTheRecordsPort)
{
    // Above the range, below it and not a number: the three ways to be refused.
    for (const char *text : {"70000", "-1", "port"}) {
        CommSettings r = DefaultCommSettings();
        r.localPort = 4000;
        FormInput in = Typical();
        in.box[kBoxLocalPort] = text;
        bool bad = false;
        ReadForm(r, in, &bad);
        EXPECT_TRUE(bad) << text;
        EXPECT_EQ(r.localPort, 4000) << text;
    }
    CommSettings r = DefaultCommSettings();
    FormInput in = Typical();
    in.box[kBoxLocalPort] = "65535";
    bool bad = true;
    ReadForm(r, in, &bad);
    EXPECT_FALSE(bad);
    // Compared as an unsigned 16-bit number, where a field holding -1 counts as 65535 too.
    EXPECT_EQ(uint16_t(r.localPort), 65535);
}

TEST(SettingsForm, RateListShowsTheIndexOfTheMediumsTable)
{
    CommSettings r = DefaultCommSettings();
    r.medium = kMediumSerial;
    r.baudIndex = 20;
    EXPECT_EQ(RateListIndex(r), 11) << "shows 230400";
    r.baudIndex = 8;
    EXPECT_EQ(RateListIndex(r), 8);
    r.medium = kMediumCan;
    // baudIndex is still 8 here, so the answers 7 and 2 show that CAN reads canBitRate. An index
    // past the table falls back to an entry of that table: 9 gives 7, as 20 gave 11 for serial.
    r.canBitRate = 9;
    EXPECT_EQ(RateListIndex(r), 7);
    r.canBitRate = 2;
    EXPECT_EQ(RateListIndex(r), 2);
}

TEST(SettingsForm, EnablesFollowTheMediumAndTheLinks)
{
    const struct {
        int32_t medium;
        bool remote, socket;
        // Filled by position, so the order of the members in FormEnables must not change without
        // these rows.
        FormEnables e;  // serial, media, rate, ethernet, terminal, lockTime, can, reconnect, etherCat
    } cases[] = {
        {kMediumRs485, false, false, {true, true, true, false, false, true, false, false, false}},
        {kMediumSerial, false, false, {true, true, true, false, false, true, false, false, false}},
        {kMediumCan, false, false, {false, true, true, false, false, true, true, false, false}},
        {kMediumEthernet, false, false, {false, true, false, true, true, false, false, false, false}},
        {kMediumEthernet, false, true, {false, true, false, true, true, false, false, true, false}},
        {kMediumEtherCat, false, false, {false, true, false, false, true, false, false, false, true}},
        {kMediumSerial, true, false, {false, false, false, false, false, true, false, false, false}},
        {kMediumCan, true, false, {false, false, false, false, false, true, false, false, false}},
    };
    for (const auto &c : cases) {
        const FormEnables e = EnablesFor(c.medium, c.remote, c.socket);
        // Both arrays use the same order, so the number in a failure message names the enable: 7
        // is reconnect.
        const bool got[9] = {e.serial, e.media, e.rate, e.ethernet, e.terminal, e.lockTime, e.can, e.reconnect, e.etherCat};
        const bool want[9] = {c.e.serial, c.e.media, c.e.rate, c.e.ethernet, c.e.terminal, c.e.lockTime, c.e.can,
                              c.e.reconnect, c.e.etherCat};
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ(got[i], want[i]) << "medium " << c.medium << " remote " << c.remote << " socket " << c.socket
                                       << " enable " << i;
    }
}

TEST(SettingsForm, ApplyWaitsForSomethingToApply)
{
    const CommSettings active = DefaultCommSettings();
    CommSettings edited = active;
    // The one case with nothing to do: equal records, an open line and no unconnected socket. The
    // lines below change one of these at a time.
    EXPECT_FALSE(ApplyEnabled(edited, active, true, false));
    EXPECT_TRUE(ApplyEnabled(edited, active, false, false)) << "a closed line can be opened with it";
    EXPECT_TRUE(ApplyEnabled(edited, active, true, true)) << "an unconnected Ethernet socket";
    edited.retries = active.retries + 1;
    EXPECT_TRUE(ApplyEnabled(edited, active, true, false));
}

}  // namespace
}  // namespace tavi
