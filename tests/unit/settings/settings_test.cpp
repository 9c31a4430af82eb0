/*
 * Checks the communication settings record and the code around it: defaults, loading and saving,
 * the ComPar calls, the choice of what to reopen after a change, the traffic index and the cnf
 * file record. The settings file is the raw memory of CommSettings, so field offsets and the
 * 608-byte size are its format. Loading lays the file's bytes over the defaults, then forces some
 * switches on and corrects values out of range. Most tests run a table of cases, each starting
 * from a fresh record so that no row depends on another.
 */
#include "tavi/core/settings/comm_settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace tavi;

namespace {

// The directory is shared, so tests that write files need different names to stay out of each
// other's way.
std::string TempPath(const char *name)
{
    return testing::TempDir() + "tavi_settings_" + name;
}

// The ASSERT macros need a void function and leave only this helper when they fail; the calling
// test carries on.
void WriteBytes(const std::string &path, const void *data, std::size_t n)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(data, 1, n, f), n);
    std::fclose(f);
}

int32_t I32At(const CommSettings &s, std::size_t off)
{
    int32_t v;
    // Copying the bytes avoids alignment and aliasing trouble. The caller must keep off + 4 within
    // the record.
    std::memcpy(&v, reinterpret_cast<const unsigned char *>(&s) + off, 4);
    return v;
}

}  // namespace

TEST(CommSettings, DefaultRecordBytes)
{
    CommSettings s = DefaultCommSettings();
    struct Field { std::size_t off; int32_t want; };
    // Offsets are spelled out instead of field names, so moving or resizing a field fails here
    // before it breaks the reading of existing settings files.
    const Field nonZero[] = {{0, 1},   {4, 8},      {8, 1},     {12, 150}, {32, 8}, {60, 250},
                             {68, 0x120}, {72, 0x160}, {76, 7}, {80, 2},   {92, 10001}, {100, 1}};
    std::vector<bool> covered(sizeof s, false);
    for (const Field &f : nonZero) {
        EXPECT_EQ(I32At(s, f.off), f.want) << "offset " << f.off;
        for (std::size_t i = 0; i < 4; ++i)
            covered[f.off + i] = true;
    }
    const unsigned char *b = reinterpret_cast<const unsigned char *>(&s);
    for (std::size_t i = 0; i < sizeof s; ++i)
        if (!covered[i]) {
            // Bytes outside the listed fields must be zero, padding included, so a new non-zero
            // default has to be added to nonZero.
            EXPECT_EQ(b[i], 0) << "byte " << i;
        }
    EXPECT_EQ(BaudRateOf(s.baudIndex), 115200);
    // An index outside the rate table gives 115200, the same rate as the default index.
    EXPECT_EQ(BaudRateOf(99), 115200);
}

TEST(CommSettings, LoadingAFileForcesAndSanitises)
{
    struct Case {
        const char *what;
        std::size_t size;              // bytes of the record written to the file
        void (*edit)(CommSettings &);  // applied to an all-zero record first
        void (*check)(const CommSettings &);
    };
    // Two kinds of correction appear below. Retries, protocol and parity fall back to a fixed
    // value when they are not accepted, while the time-out, pause, pacing and table indexes move
    // to the nearest limit; an unknown medium becomes serial.
    const Case cases[] = {
        {"all zero", 608, [](CommSettings &) {},
         [](const CommSettings &s) {
             // These six switches come back as 1 although the file holds 0, while the ports and
             // showTerminal further down keep the file's zeros.
             EXPECT_EQ(s.msgPolling, 1);
             EXPECT_EQ(s.msgText, 1);
             EXPECT_EQ(s.localSending, 1);
             EXPECT_EQ(s.comOn, 1);
             EXPECT_EQ(s.seqNumbering, 1);
             EXPECT_EQ(s.stateRecovery, 1);
             // Zero is not an accepted count, so it becomes the default 8 and not the nearest
             // accepted value, 1.
             EXPECT_EQ(s.retries, 8);
             EXPECT_EQ(s.answerTimeout, 1);
             EXPECT_EQ(s.comPort, 0);
             EXPECT_EQ(s.remotePort, 0);
             EXPECT_EQ(s.showTerminal, 0);
         }},
        {"short file keeps the other defaults", 100,
         [](CommSettings &s) { s.comPort = 5; s.remotePort = 4000; s.showTerminal = 0; },
         [](const CommSettings &s) {
             EXPECT_EQ(s.comPort, 5);
             EXPECT_EQ(s.remotePort, 4000);
             // The edited record holds 0 here, so a 1 can only come from the defaults that were in
             // place before the file's 100 bytes (offsets 0 to 99) were laid over them.
             EXPECT_EQ(s.showTerminal, 1) << "offset 100 lies beyond the file";
             EXPECT_EQ(s.retries, 8);
         }},
        {"retries 1 and 150 stay", 608, [](CommSettings &s) { s.retries = 1; s.protocol = 1; },
         [](const CommSettings &s) { EXPECT_EQ(s.retries, 1); EXPECT_EQ(s.protocol, 1); }},
        {"retries 150", 608, [](CommSettings &s) { s.retries = 150; },
         [](const CommSettings &s) { EXPECT_EQ(s.retries, 150); }},
        {"retries 151, protocol 5, parity 3", 608,
         [](CommSettings &s) { s.retries = 151; s.protocol = 5; s.parity = 3; },
         [](const CommSettings &s) {
             // 150 is the last count kept, as the row above shows; 151 goes back to 8 and is not
             // cut to 150.
             EXPECT_EQ(s.retries, 8);
             EXPECT_EQ(s.protocol, 0);
             EXPECT_EQ(s.parity, 0);
         }},
        {"protocol -1, parity 1 forced to 0", 608, [](CommSettings &s) { s.protocol = -1; s.parity = 1; },
         [](const CommSettings &s) { EXPECT_EQ(s.protocol, 0); EXPECT_EQ(s.parity, 0); }},
        {"time-out, pause and pacing out of range", 608,
         [](CommSettings &s) { s.answerTimeout = 0; s.retryPause = -5; s.canPacing = 5000; s.retries = 2; },
         [](const CommSettings &s) {
             // Each value stops at the nearest limit: 0 rises to 1, -5 rises to 0 and 5000 drops
             // to 1000.
             EXPECT_EQ(s.answerTimeout, 1);
             EXPECT_EQ(s.retryPause, 0);
             EXPECT_EQ(s.canPacing, 1000);
         }},
        {"indexes out of their tables", 608,
         [](CommSettings &s) { s.baudIndex = 77; s.canBitRate = -2; s.medium = 9; s.retries = 3; },
         [](const CommSettings &s) {
             // 77 becomes the last baud index, 13, and -2 the first bit rate, 0. A medium has no
             // nearest neighbour that makes sense, so 9 turns into serial.
             EXPECT_EQ(s.baudIndex, 13);
             EXPECT_EQ(s.canBitRate, 0);
             EXPECT_EQ(s.medium, kMediumSerial);
         }},
        {"unterminated texts", 608,
         [](CommSettings &s) {
             std::memset(s.ipAddress, '7', sizeof s.ipAddress);
             std::memset(s.ecatAdapter, 'a', sizeof s.ecatAdapter);
             std::memset(s.ecatDescription, 'd', sizeof s.ecatDescription);
         },
         [](const CommSettings &s) {
             // The edits fill the arrays to the last byte, so the loader has to put in a
             // terminator itself before these fields can be read as strings.
             EXPECT_EQ(std::string(s.ipAddress), std::string(15, '7'));
             EXPECT_EQ(std::string(s.ecatAdapter), std::string(249, 'a'));
             EXPECT_EQ(std::string(s.ecatDescription), std::string(249, 'd'));
         }},
    };
    std::string path = TempPath("load.sav");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CommSettings raw;
        // Every byte is cleared, so the file holds only zeros and what the case's edit sets.
        std::memset(&raw, 0, sizeof raw);
        c.edit(raw);
        WriteBytes(path, &raw, c.size);
        CommSettings s;
        ASSERT_TRUE(LoadCommSettingsFile(path.c_str(), s));
        c.check(s);
    }
    std::remove(path.c_str());
}

TEST(CommSettings, MissingFileGivesDefaults)
{
    CommSettings s;
    // The fill proves that a failed load still writes the whole record: a caller may ignore the
    // false result and go on with the defaults.
    std::memset(&s, 0x5A, sizeof s);
    EXPECT_FALSE(LoadCommSettingsFile(TempPath("does_not_exist.sav").c_str(), s));
    CommSettings d = DefaultCommSettings();
    EXPECT_EQ(std::memcmp(&s, &d, sizeof s), 0);
}

TEST(CommSettings, SaveAndLoadRoundTrip)
{
    CommSettings s = DefaultCommSettings();
    s.comPort = 4;
    s.baudIndex = 3;
    s.medium = kMediumEthernet;
    // Text fields are compared byte for byte below, so the bytes behind the terminator have to
    // survive the round trip too.
    std::strcpy(s.ipAddress, "192.168.10.20");
    s.remotePort = 4000;
    s.protocol = 1;
    s.localPort = 3001;
    s.noDelay = 1;
    std::strcpy(s.ecatAdapter, "\\Device\\NPF_{X}");
    s.canPacing = 3;
    s.comOn = 0;  // every start turns communication on again
    std::string path = TempPath("roundtrip.sav");
    ASSERT_TRUE(SaveCommSettingsFile(path.c_str(), s));
    std::FILE *f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::fseek(f, 0, SEEK_END);
    // The file is exactly one record long, with no header or trailer.
    EXPECT_EQ(std::ftell(f), 608);
    std::fclose(f);

    CommSettings back;
    ASSERT_TRUE(LoadCommSettingsFile(path.c_str(), back));
    CommSettings want = s;
    // Loading forces these switches on, so the expected record differs from the saved one at least
    // in comOn, which was stored as 0.
    want.comOn = want.msgPolling = want.msgText = want.localSending = 1;
    want.seqNumbering = want.stateRecovery = 1;
    EXPECT_EQ(std::memcmp(&back, &want, sizeof want), 0);
    std::remove(path.c_str());

    // The parent directories do not exist, so saving has to report failure; it does not create
    // them.
    EXPECT_FALSE(SaveCommSettingsFile((TempPath("no_such_dir") + "/x/comtavi.sav").c_str(), s));
}

TEST(ComPar, PutClampsAndSelectsProtocol)
{
    struct Case {
        const char *what;
        ComParValues v;
        // In the extended form the port picks the protocol and showTerminal is cleared. The plain
        // form gives protocol 0 and leaves showTerminal at its default of 1.
        bool extended;
        int32_t baud, canRate, canFlags, protocol, showTerminal;
        const char *ip;
    };
    // Builds a full set of values in which only the fields under test vary; the fixed ones are
    // checked for plain copying in the loop.
    auto vals = [](int32_t baud, int32_t canRate, int32_t canFlag, const char *ip, int32_t port) {
        ComParValues v;
        v.comPort = 3; v.baudIndex = baud; v.medium = kMediumCan; v.canTxBase = 0x200; v.canRxBase = 0x240;
        v.canBitRate = canRate; v.canFlag = canFlag; v.ignored = 55; v.answerTimeout = 300;
        v.retryPause = 100; v.retries = 5; v.ipAddress = ip; v.remotePort = port; v.noDelay = 1;
        return v;
    };
    // A canFlag of 1 is stored as 2 and a canFlag of 0 as 4. The baud index is held to 0...13, so
    // 20 gives 13 and -3 gives 0, and a CAN rate of 9 is cut to 7. An address keeps at most 15
    // characters.
    const Case cases[] = {
        {"baud 20 stores 13", vals(20, 2, 1, nullptr, 0), false, 13, 2, 2, 0, 1, "10.0.0.1"},
        {"baud -3 stores 0, CAN 9 stores 7", vals(-3, 9, 0, nullptr, 0), false, 0, 7, 4, 0, 1, "10.0.0.1"},
        {"port 10001 selects TCP", vals(8, 7, 1, "10.1.1.9", 10001), true, 8, 7, 2, 0, 0, "10.1.1.9"},
        {"other port selects UDP", vals(8, 7, 1, "10.1.1.9", 4000), true, 8, 7, 2, 1, 0, "10.1.1.9"},
        {"null address kept", vals(8, 7, 1, nullptr, 4000), true, 8, 7, 2, 1, 0, "10.0.0.1"},
        {"long address cut", vals(8, 7, 1, "1234567890123456789", 10001), true, 8, 7, 2, 0, 0,
         "123456789012345"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CommSettings s = DefaultCommSettings();
        std::strcpy(s.ipAddress, "10.0.0.1");
        // The starting protocol and local port differ from what PutComPar should leave, so a field
        // it fails to reset shows up: the plain form must bring protocol back to 0, and both forms
        // must clear localPort.
        s.protocol = 1;
        s.localPort = 77;
        PutComPar(s, c.v, c.extended);
        EXPECT_EQ(s.baudIndex, c.baud);
        EXPECT_EQ(s.canBitRate, c.canRate);
        EXPECT_EQ(s.canFlags, c.canFlags);
        EXPECT_EQ(s.protocol, c.protocol);
        EXPECT_EQ(s.showTerminal, c.showTerminal);
        EXPECT_EQ(s.localPort, 0);
        EXPECT_STREQ(s.ipAddress, c.ip);
        EXPECT_EQ(s.comPort, 3);
        EXPECT_EQ(s.medium, kMediumCan);
        EXPECT_EQ(s.answerTimeout, 300);
        EXPECT_EQ(s.retries, 5);

        ComParReadback r = GetComPar(s);
        EXPECT_EQ(r.baudIndex, c.baud);
        EXPECT_EQ(r.canFlag, c.canFlags == 2 ? 1 : 0);
        // 55 was passed in, so a 0 here shows that the value is neither stored nor handed back.
        EXPECT_EQ(r.ignored, 0);
        EXPECT_EQ(r.canTxBase, 0x200);
        EXPECT_EQ(r.retryPause, 100);
        EXPECT_STREQ(r.ipAddress, c.ip);
    }
}

TEST(ComPar, ReadbackOfOtherCanFlags)
{
    CommSettings s = DefaultCommSettings();
    // 6 contains the bit of 2, so this fails if the readback tests that bit; only a stored value
    // of exactly 2 reads back as 1.
    s.canFlags = 6;
    EXPECT_EQ(GetComPar(s).canFlag, 0);
}

TEST(SettingsChange, DecidesWhatToReopen)
{
    struct Case {
        const char *what;
        void (*oldEdit)(CommSettings &);
        void (*newEdit)(CommSettings &);
        LinkState link;
        bool reopen, canRestart, terminalUpdate, leaveEtherCat;
    };
    auto none = [](CommSettings &) {};
    // Both edits of a row start from the defaults, whose medium is serial. A row about another
    // medium must therefore set it on both sides, or it would test a change of medium instead.
    auto eth = [](CommSettings &s) { s.medium = kMediumEthernet; };
    auto can = [](CommSettings &s) { s.medium = kMediumCan; };
    auto ecat = [](CommSettings &s) { s.medium = kMediumEtherCat; };
    LinkState open;
    open.mediumOpen = true;
    // Relies on a new LinkState having everything down. With the medium closed a reopen is
    // expected even though no setting changed.
    LinkState closed;
    LinkState ethUp = open;
    ethUp.ethernetSocketExists = ethUp.ethernetConnected = true;
    // The socket exists but has no connection, which alone asks for a reopen even with identical
    // settings.
    LinkState ethDown = open;
    ethDown.ethernetSocketExists = true;
    LinkState canUp = open;
    canUp.canLinkExists = true;
    // Only settings that matter to the medium in use count: a new address reopens Ethernet but
    // does nothing on serial. Some changes need less than a reopen. No-delay on a connected socket
    // is just a terminal update, and a new CAN bit rate restarts an existing CAN link, while
    // changed CAN flags with no link call for no action. Leaving EtherCAT is flagged in addition
    // to the reopen.
    const Case cases[] = {
        {"nothing changed", none, none, open, false, false, false, false},
        {"medium closed", none, none, closed, true, false, false, false},
        {"retry pause only", none, [](CommSettings &s) { s.retryPause = 1000; }, open, false, false, false, false},
        {"baud", none, [](CommSettings &s) { s.baudIndex = 3; }, open, true, false, false, false},
        {"parity", none, [](CommSettings &s) { s.parity = 2; }, open, true, false, false, false},
        {"no-delay on Ethernet", eth, [](CommSettings &s) { s.medium = kMediumEthernet; s.noDelay = 1; }, ethUp,
         false, false, true, false},
        {"address on Ethernet", eth, [](CommSettings &s) { s.medium = kMediumEthernet; s.ipAddress[0] = '1'; },
         ethUp, true, false, false, false},
        {"Ethernet socket not connected", eth, eth, ethDown, true, false, false, false},
        {"address ignored off Ethernet", none, [](CommSettings &s) { s.ipAddress[0] = '1'; }, open, false, false,
         false, false},
        {"CAN bit rate with a CAN link", can, [](CommSettings &s) { s.medium = kMediumCan; s.canBitRate = 3; },
         canUp, false, true, false, false},
        {"CAN flags without a CAN link", can, [](CommSettings &s) { s.medium = kMediumCan; s.canFlags = 4; }, open,
         false, false, false, false},
        {"adapter description on EtherCAT", ecat,
         [](CommSettings &s) { s.medium = kMediumEtherCat; s.ecatDescription[10] = 'x'; }, open, true, false,
         false, false},
        {"EtherCAT to serial", ecat, none, open, true, false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CommSettings o = DefaultCommSettings(), n = DefaultCommSettings();
        c.oldEdit(o);
        c.newEdit(n);
        SettingsChange ch = DecideSettingsChange(o, n, c.link);
        EXPECT_EQ(ch.reopen, c.reopen);
        EXPECT_EQ(ch.canRestart, c.canRestart);
        EXPECT_EQ(ch.terminalUpdate, c.terminalUpdate);
        EXPECT_EQ(ch.leaveEtherCat, c.leaveEtherCat);
    }
}

TEST(TrafficIndex, MapsMessageCodes)
{
    // The mapping is not a plain copy: 4 to 7 run backwards (4 gives 7, 7 gives 4), 8 and 9 change
    // places, and 24 moves down to 19. 255 marks a code without an index, so callers must test for
    // it before using the result as an array position.
    const struct { uint8_t code, index; } cases[] = {
        {0, 0}, {3, 3}, {4, 7}, {5, 6}, {6, 5}, {7, 4}, {8, 9}, {9, 8},
        {10, 10}, {18, 18}, {19, 255}, {23, 255}, {24, 19}, {25, 255}, {255, 255},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TrafficIndexOfCode(c.code), c.index) << int(c.code);
}

TEST(CnfFileRecord, BuildAndParse)
{
    uint8_t rec[kCnfFileRecordSize];
    ASSERT_TRUE(BuildCnfFileRecord("d:\\cfg\\system.rvx", rec));
    EXPECT_EQ(rec[0], 0x55);
    EXPECT_EQ(rec[1], 0xD9);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(rec + 2)), "d:\\cfg\\system.rvx");
    // The array was not initialised, so a zero in the last byte shows that building also clears
    // the space behind the path.
    EXPECT_EQ(rec[249], 0);
    char path[300];
    ASSERT_TRUE(ParseCnfFileRecord(rec, sizeof rec, path, sizeof path));
    EXPECT_STREQ(path, "d:\\cfg\\system.rvx");

    // 247 characters is the longest path that fits: two leading bytes, the text and its terminator
    // make 250. One more character is refused, not cut.
    EXPECT_TRUE(BuildCnfFileRecord(std::string(247, 'p').c_str(), rec));
    EXPECT_TRUE(ParseCnfFileRecord(rec, sizeof rec, path, sizeof path));
    EXPECT_FALSE(BuildCnfFileRecord(std::string(248, 'p').c_str(), rec));

    std::memset(rec + 2, 'x', sizeof rec - 2);  // unterminated
    EXPECT_FALSE(ParseCnfFileRecord(rec, sizeof rec, path, sizeof path));
    // A failed parse empties the output, so the path from the earlier successful call cannot be
    // taken for a result.
    EXPECT_STREQ(path, "");
    rec[0] = 0x54;
    // Ends the text at once, so the wrong first byte is the only reason left for the parse to
    // fail.
    rec[2] = 0;
    EXPECT_FALSE(ParseCnfFileRecord(rec, sizeof rec, path, sizeof path));
    BuildCnfFileRecord("abc", rec);
    // The text needs four bytes with its terminator, one more than the caller offers, and a cut
    // path is not returned.
    EXPECT_FALSE(ParseCnfFileRecord(rec, sizeof rec, path, 3)) << "does not fit the caller's buffer";
    // Four bytes reach only as far as "ab", so the terminator must be looked for within the given
    // size and not in the bytes behind it.
    EXPECT_FALSE(ParseCnfFileRecord(rec, 4, path, sizeof path)) << "cut short before its terminator";
}
