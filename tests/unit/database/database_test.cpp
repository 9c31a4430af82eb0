// The demo configuration folder, as the simulator and the end-to-end tests
// rely on it.
#include "tavi/core/database/db_path.h"
#include "tavi/core/database/rvx_database.h"
#include "tavi/core/database/sysvars.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace tavi;

namespace {

// TAVI_SOURCE_DIR has to come from the build as a string literal. The result has no separator at
// its end, so the expected paths below add one themselves.
std::string DemoFolder() { return std::string(TAVI_SOURCE_DIR) + "/examples/config"; }

// Expected paths are written with '/' and turned into the platform's form here. Only the part
// behind DemoFolder() is converted, because the database is expected to keep the folder text just
// as Build got it.
std::string Sep(const std::string &p)
{
    std::string s = p;
    for (char &c : s)
        if (c == '/')
            c = kPathSeparator;
    return s;
}

// One database is built for the whole suite and shared by its tests. A test that changes it, as
// the one with the state word marks does, has to undo the change, or results would depend on the
// order of the tests.
class Demo : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        db = new RvxDatabase();
        // The temporary string dies at the end of this statement, so its characters are valid only
        // while Build runs.
        db->Build(DemoFolder().c_str(), nullptr, nullptr);
    }
    static void TearDownTestSuite()
    {
        delete db;
        db = nullptr;
    }
    static RvxDatabase *db;
};
RvxDatabase *Demo::db = nullptr;

}  // namespace

TEST_F(Demo, LoadsWithoutErrors)
{
    // Each load error is reported with its text before the count is compared, so a failed run says
    // what went wrong and not only how often.
    for (const DbLoadError &e : db->LoadErrors())
        ADD_FAILURE() << e.caption << ": " << e.text;
    EXPECT_EQ(db->LoadErrorCount(), 0);
    EXPECT_EQ(db->CountSlaves(), 3);

    char text[400];
    db->DescribeConfiguration(text, sizeof text, true);
    // With true the slaves are listed behind the file, each as name(number); with false the text
    // ends at the file name.
    EXPECT_EQ(std::string(text), DemoFolder() + kPathSeparator + "system.rvx => drive(0), axis(1), axis(2)");
    db->DescribeConfiguration(text, sizeof text, false);
    EXPECT_EQ(std::string(text), DemoFolder() + kPathSeparator + "system.rvx");
    char small[12];
    db->DescribeConfiguration(small, sizeof small, true);
    // The text does not fit into 12 bytes, so it is cut to 11 characters and a terminator.
    EXPECT_EQ(std::strlen(small), sizeof small - 1);
}

TEST_F(Demo, SlaveProperties)
{
    struct Case {
        int slave;
        const char *name;
        int core, boardKind, copyFlag, applBoard, protocol, stateWords, sharedWith, varCount;
        double rate;
        int rateSource;
    };
    // Slave 2 uses the description of slave 1, hence its sharedWith of 1; -1 stands for no
    // sharing. Slave 3 is not configured but still answers, with an empty name, no variables and a
    // rate of 20000 whose source is kRateNoOptionsFile.
    const Case cases[] = {
        {0, "drive", 7, 0, 0, 1, 16, 2, -1, 27, 10000.0, kRateFromOptions},
        {1, "axis", 12, 1, 1, 0, 15, 1, -1, 23, 8000.0, kRateFromOptions},
        {2, "axis", 12, 1, 1, 0, 15, 1, 1, 22, 8000.0, kRateFromOptions},
        {3, "", 0, 0, 0, 1, 0, 0, -1, 0, 20000.0, kRateNoOptionsFile},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.slave);
        EXPECT_STREQ(db->Slave(c.slave).name, c.name);
        // An empty name in the row doubles as the mark of an absent slave.
        EXPECT_EQ(db->Slave(c.slave).present, c.name[0] ? 1 : 0);
        EXPECT_EQ(db->CoreType(c.slave), c.core);
        EXPECT_EQ(db->BoardKind(c.slave), c.boardKind);
        EXPECT_EQ(db->CopyFlag(c.slave), c.copyFlag);
        EXPECT_EQ(db->HasApplFpga(c.slave), c.applBoard);
        EXPECT_EQ(db->ProtocolLevel(c.slave), c.protocol);
        EXPECT_EQ(db->StateWordCount(c.slave), c.stateWords);
        // A state word holds 16 bits, so two words give slave 0 the bits 0 to 31 and one word
        // gives slave 1 the bits 0 to 15.
        EXPECT_EQ(db->StateBitCount(c.slave), 16 * c.stateWords);
        EXPECT_EQ(db->SlaveData(c.slave)->sharedWith, c.sharedWith);
        // No row expects -1, so a call that leaves count alone is noticed even for slave 3, where
        // 0 is right.
        int count = -1;
        db->GetVarTable(c.slave, &count);
        EXPECT_EQ(count, c.varCount);
        EXPECT_DOUBLE_EQ(db->SampleRate(c.slave), c.rate);
        EXPECT_EQ(db->SampleRateSource(c.slave), c.rateSource);
    }
    // Slave() still gives a readable record with an empty name for number 40, while SlaveData()
    // gives null for -1, so its callers have to check the pointer.
    EXPECT_EQ(db->Slave(40).name[0], '\0');
    EXPECT_EQ(db->SlaveData(-1), nullptr);
}

TEST_F(Demo, SystemVariables)
{
    struct Case { int slave, index, address, size; };
    // The same index can lie at different addresses: kSvComVer is at 0x31 on slave 0 and at 0x22
    // on slave 1. A variable the slave lacks, the unconfigured slave 5 and index 72 give
    // kNoAddress with size 1, so the address and not the size tells whether there is something to
    // read.
    const Case cases[] = {
        {0, kSvComVer, 0x31, 1},     {1, kSvComVer, 0x22, 1},      {0, kSvStatusBak, 0x39, 2},
        {0, kSvLstEn, 0x33, 1},      {0, kSvPrRepeat, 0x35, 1},    {0, kSvBootSt, 0x30, 1},
        {0, kSvSwReset, 0x3b, 1},    {0, kSvComReboot, 0x32, 1},   {0, kSvGuiIsActive, kNoAddress, 1},
        {1, kSvGuiIsActive, 0x26, 1}, {2, kSvGuiIsActive, 0x26, 1}, {2, kSvSwReset, 0x36, 1},
        {0, kSvTestMode, kNoAddress, 1}, {0, kSvTaskSt, 0x300, 8}, {5, kSvLstEn, kNoAddress, 1},
        {0, 72, kNoAddress, 1},
    };
    for (const Case &c : cases) {
        SysVarEntry e = db->SysVar(c.slave, c.index);
        EXPECT_EQ(e.address, c.address) << c.slave << "/" << c.index;
        EXPECT_EQ(e.size, c.size) << c.slave << "/" << c.index;
    }
}

TEST_F(Demo, SharedDescriptionAndOwnUserFiles)
{
    struct Case { const char *name; int slave; bool found; };
    const Case cases[] = {
        {"local_cal", 1, true}, {"local_cal", 2, false},  // not inherited (type byte bit 7)
        {"jog", 1, true},       {"jog", 2, false},        // each slave has its own user variables
        {"jog2", 2, true},      {"jog2", 1, false},
        {"trace", 2, true},     {"kp", 0, true},          {"ref_pos", 0, true},
    };
    for (const Case &c : cases) {
        int32_t address = 0;
        // Hidden variables are included in this search and states are not preferred, so a miss
        // here means that the slave really has no such variable.
        int r = db->FindVar(c.name, c.slave, nullptr, &address, nullptr, nullptr, false, true);
        // Only the sign is compared, because a hit need not return 0: local_cal on slave 1 gives
        // 0x80.
        EXPECT_EQ(r >= 0, c.found) << c.name << " on " << c.slave;
    }
    char path[300];
    // ASSERT is needed here, since path has no content of its own before the first call succeeds.
    ASSERT_TRUE(db->GetUserFile(2, "lbl", path, sizeof path));
    EXPECT_EQ(std::string(path), DemoFolder() + Sep("/axis/vexa02/user_2.lbl"));
    ASSERT_TRUE(db->GetUserFile(1, "msg", path, sizeof path));
    EXPECT_EQ(std::string(path), DemoFolder() + Sep("/axis/vexa01/user_.msg"));
    ASSERT_TRUE(db->GetProgramFile(1, "hex", path, sizeof path));
    EXPECT_EQ(std::string(path), DemoFolder() + Sep("/axis/vexa01/vexa01.hex"));
    ASSERT_TRUE(db->GetProgramFile(0, "hex", path, sizeof path));
    EXPECT_EQ(std::string(path), DemoFolder() + Sep("/drive/drive.hex"));
    // The slave's folder is the shared axis folder with a separator at its end; the program files
    // lie one level deeper, in vexa01 and vexa02.
    ASSERT_TRUE(db->GetSlaveDir(path, sizeof path, 2));
    EXPECT_EQ(std::string(path), DemoFolder() + Sep("/axis/"));
    EXPECT_FALSE(db->GetSlaveDir(path, sizeof path, 7));
    // Unlike DescribeConfiguration, which cuts its text, this call gives no partial path: it
    // returns false and leaves an empty string.
    EXPECT_FALSE(db->GetProgramFile(0, "hex", path, 10)) << "a path that does not fit is refused";
    EXPECT_STREQ(path, "");

    // The shared state table, with each slave's own state bits.
    int n1 = 0, n2 = 0;
    EXPECT_EQ(db->GetStateTable(1, &n1), db->GetStateTable(2, &n2));
    EXPECT_EQ(n1, 36);
    // Slave 2 has one state word, so 15 is the last bit that can be found by name.
    EXPECT_EQ(db->FindState("ERROR", 2), 15);
    EXPECT_NE(db->SlaveData(1)->stateBits.data(), db->SlaveData(2)->stateBits.data());
}

TEST_F(Demo, FindVarByNameAndIndex)
{
    struct Case {
        const char *name;
        int slave;
        bool statesFirst, hidden;
        int result, typeCode, flags;
        int32_t address;
        const char *nameOut;
    };
    // A result of -1 means no such name, -2 an absent slave. An element's address is the base plus
    // the index times the element size: trace[3] is 0x20000300 + 3 * 2 = 0x20000306, and wave64[2]
    // is 0x00800010 + 2 * 4 = 0x00800018. The index 0x100000001 would become 1 if it were cut to
    // 32 bits, so it has to be refused before that. A state is found only with statesFirst here,
    // and its number takes the place of the address.
    const Case cases[] = {
        {"count", 0, false, false, 0, kTypeInt32, 0, 0x100, "count"},
        {"arr16[3]", 0, false, false, 0, kTypeInt16, 0, 0x100103, "arr16[3]"},
        {"arr16[0x1f]", 0, false, false, 0, kTypeInt16, 0, 0x10011f, "arr16[31]"},
        {"arr16[32]", 0, false, false, -1, 0, 0, kNoAddress, nullptr},   // beyond the array
        {"arr16[-1]", 0, false, false, -1, 0, 0, kNoAddress, nullptr},
        {"nosuch[3]", 0, false, false, -1, 0, 0, kNoAddress, nullptr},
        {"arr16[ +2 ]", 0, false, false, 0, kTypeInt16, 0, 0x100102, "arr16[2]"},
        {"arr16[0X1F]", 0, false, false, 0, kTypeInt16, 0, 0x10011f, "arr16[31]"},
        // An index that is no whole number names nothing (never element 0).
        {"arr16[abc]", 0, false, false, -1, 0, 0, kNoAddress, nullptr},
        {"arr16[]", 0, false, false, -1, 0, 0, kNoAddress, nullptr},
        {"arr16[ ]", 0, false, false, -1, 0, 0, kNoAddress, nullptr},
        {"arr16[-]", 0, false, false, -1, 0, 0, kNoAddress, nullptr},
        {"arr16[0x]", 0, false, false, -1, 0, 0, kNoAddress, nullptr},
        {"arr16[0x1g]", 0, false, false, -1, 0, 0, kNoAddress, nullptr},
        {"arr16[2x]", 0, false, false, -1, 0, 0, kNoAddress, nullptr},
        {"arr16[1.5]", 0, false, false, -1, 0, 0, kNoAddress, nullptr},
        {"arr16[2", 0, false, false, -1, 0, 0, kNoAddress, nullptr},
        {"arr16[2]x", 0, false, false, -1, 0, 0, kNoAddress, nullptr},
        {"arr16[2][3]", 0, false, false, -1, 0, 0, kNoAddress, nullptr},
        {"arr16[0x100000001]", 0, false, false, -1, 0, 0, kNoAddress, nullptr},
        {"arr16[99999999999999999999]", 0, false, false, -1, 0, 0, kNoAddress, nullptr},
        {"trace[3]", 1, false, false, 0, kTypeFloat, 0, 0x20000306, "trace[3]"},   // 32-bit: 2 units
        {"wave64[2]", 1, false, false, 0, kTypeInt64, 0, 0x00800018, "wave64[2]"}, // 64-bit: 4 units
        {"big64", 0, false, false, 0, kTypeInt64, 0, 0x40000, "big64"},
        {"dbl64", 0, false, false, 0, kTypeDouble, 0, 0x20040004, "dbl64"},
        {"speed", 0, false, false, 0, kTypeFloat, 0, 0x20000102, "speed"},
        {"gain16", 0, false, false, 0, kTypeInt16, 0, 0x100010, "gain16"},
        {"vel16", 1, false, false, 0, kTypeInt16, 0, 0x400010, "vel16"},
        {"local_cal", 1, false, false, 0x80, kTypeFloat, 0, 0x20000120, "local_cal"},
        {"hidden_x", 0, false, false, -1, 0, 0, kNoAddress, nullptr},
        {"hidden_x", 0, false, true, 0, kTypeInt32, kFlagAltSpace, 0x1000010, "hidden_x"},
        {"READY", 0, true, false, 16, kTypeState, 0, 2, "READY"},
        {"READY", 0, false, false, -1, 0, 0, kNoAddress, nullptr},
        {"count", 3, false, false, -2, 0, 0, kNoAddress, nullptr},
        {"count", 32, true, false, -2, 0, 0, kNoAddress, nullptr},
        {"a_name_much_longer_than_any_variable", 0, false, false, -1, 0, 0, kNoAddress, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The start values differ from what the rows expect, which proves that a failed search
        // also writes its outputs: type 0, flags 0 and kNoAddress.
        int typeCode = 99, flags = 99;
        int32_t address = 99;
        char out[40] = "untouched";
        int r = db->FindVar(c.name, c.slave, &typeCode, &address, &flags, nullptr, c.statesFirst, c.hidden,
                            out, sizeof out);
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(typeCode, c.typeCode);
        EXPECT_EQ(flags, c.flags);
        EXPECT_EQ(address, c.address);
        // The name is the one output a failed search leaves as it was. On a hit the index is
        // written in decimal, so arr16[0x1f] comes back as arr16[31].
        EXPECT_STREQ(out, c.nameOut ? c.nameOut : "untouched");
    }
    int index = -1;
    // The outputs that are not wanted may be null. The index has to be valid before it is used
    // below, hence ASSERT.
    ASSERT_EQ(db->FindVar("table", 0, nullptr, nullptr, nullptr, &index, false, false), 0);
    EXPECT_EQ(db->GetVarSize(index, 0), 100);
    // An unknown variable index and an unknown slave both give -1, which cannot be mistaken for a
    // size.
    EXPECT_EQ(db->GetVarSize(1000, 0), -1);
    EXPECT_EQ(db->GetVarSize(0, 40), -1);
}

TEST_F(Demo, FindByPrefixStateAndLabel)
{
    char out[40];
    int32_t address = 0;
    // The prefix is completed to com_ver16, at the same address 0x31 that SysVar gives for
    // kSvComVer on slave 0.
    EXPECT_EQ(db->FindVarByPrefix("com_ver", 0, nullptr, &address, nullptr, false, false, true, out, sizeof out), 0);
    EXPECT_STREQ(out, "com_ver16");
    EXPECT_EQ(address, 0x31);
    EXPECT_EQ(db->FindVarByPrefix("sp", 0, nullptr, &address, nullptr, false, false, false, out, sizeof out), 0);
    EXPECT_STREQ(out, "speed");
    // With the first of the three switches set, a mere beginning such as "spe" no longer counts as
    // a match, and the address is reset to kNoAddress.
    EXPECT_EQ(db->FindVarByPrefix("spe", 0, nullptr, &address, nullptr, true, false, false), -1);
    EXPECT_EQ(address, kNoAddress);
    // The index is split off before the prefix is matched and put back behind the full name. An
    // element of table takes one unit on slave 0, so [2] adds 2 to 0x20000200, whereas trace on
    // slave 1 needs two units per element.
    EXPECT_EQ(db->FindVarByPrefix("tab[2]", 0, nullptr, &address, nullptr, false, false, false, out, sizeof out), 0);
    EXPECT_STREQ(out, "table[2]");
    EXPECT_EQ(address, 0x20000202);
    EXPECT_EQ(db->FindVarByPrefix("tab[abc]", 0, nullptr, &address, nullptr, false, false, false), -1);
    EXPECT_EQ(db->FindVarByPrefix("table[]", 0, nullptr, &address, nullptr, true, false, false), -1);
    EXPECT_EQ(address, kNoAddress);

    EXPECT_EQ(db->FindState("FAULT", 0), 1);
    // 17 is bit 1 of the second state word, as 16 + 1. LIMIT is entry 32 of the table, one past
    // the last of the 32 state bits.
    EXPECT_EQ(db->FindState("BRAKE", 0), 17);
    EXPECT_EQ(db->FindState("LIMIT", 0), -1) << "numbers beyond the state bits are not indexed";
    EXPECT_EQ(db->FindState("nosuch", 0), -1);
    EXPECT_EQ(db->FindState("RUN", 3), -2);

    int index = -1;
    EXPECT_EQ(db->FindLabel("run_test", 0, &address, &index), 0);
    // The address and the index come out separately, and the index may be left out with null, as
    // the next search does.
    EXPECT_EQ(address, 0x1010);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(db->FindLabel("park", 2, &address, nullptr), 0);
    EXPECT_EQ(address, 0x2010);
    EXPECT_EQ(db->FindLabel("nosuch", 0, &address, nullptr), -1);
    EXPECT_EQ(address, kNoAddress);
    // -2 again tells an absent slave from an unknown label, which gives -1.
    EXPECT_EQ(db->FindLabel("home", 5, &address, nullptr), -2);
    EXPECT_EQ(db->FindLabel("home", 99, &address, nullptr), -2);
}

TEST_F(Demo, StatesMessagesSegments)
{
    int count = 0;
    const RvxState *st = db->GetStateTable(0, &count);
    ASSERT_NE(st, nullptr);
    // The table is longer than the 32 state bits of slave 0; the entries from 32 on have a name
    // and a comment but no bit behind them.
    EXPECT_EQ(count, 52);
    EXPECT_STREQ(st[32].name, "LIMIT");
    // The comment text keeps the blank at its start, so whoever shows it has to expect one.
    EXPECT_STREQ(st[32].comment, " first extra state");
    EXPECT_EQ(st[1].value, 7);
    EXPECT_EQ(st[1].type, 1);
    EXPECT_STREQ(st[0].comment, " running");
    EXPECT_EQ(db->SlaveData(0)->stateBits[1].flags, 1 | 4);
    EXPECT_EQ(db->SlaveData(0)->stateBits[2].flags, 0);
    EXPECT_EQ(db->SlaveData(0)->namedStates, 4);

    int32_t value = -1;
    // Here 0 means success, 1 an absent slave, 2 a slave number out of range and 3 a state beyond
    // the bits. Because value starts at -1, the 0 read back shows that it was written.
    EXPECT_EQ(db->GetStateValue(0, 1, &value), 0);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(db->GetStateValue(0, 32, &value), 3);
    EXPECT_EQ(db->GetStateValue(40, 0, &value), 2);
    EXPECT_EQ(db->GetStateValue(3, 0, &value), 1);

    db->MarkStateWord(0, 1);
    db->MarkStateWord(0, 2);  // beyond the two state words: ignored
    EXPECT_TRUE(db->StateWordMarked(0, 1));
    EXPECT_FALSE(db->StateWordMarked(0, 2));
    // This also puts the shared database back as the other tests expect it.
    db->ClearStateWordMarks(0);
    EXPECT_FALSE(db->StateWordMarked(0, 1));

    const RvxMessage *m = db->GetMessageTable(0, &count);
    // The entries up to m[4] are read below, so a wrong count has to stop the test.
    ASSERT_EQ(count, 5);
    EXPECT_STREQ(m[1].text, "speed %f rpm, table0 %g");
    EXPECT_EQ(m[1].paramCount, 2);
    // The parameters are variable addresses in the order of the placeholders: 0x20000102 is what
    // FindVar gives for speed, and 0x20000200 is the first element of table.
    EXPECT_EQ(m[1].params[0], 0x20000102u);
    EXPECT_EQ(m[1].params[1], 0x20000200u);
    EXPECT_EQ(m[1].flags, 0x1103u);
    EXPECT_EQ(m[1].second, 2u);
    EXPECT_EQ(m[4].paramCount, 1);
    EXPECT_EQ(m[4].flags, 0x100u);
    EXPECT_EQ(m[4].second, 5u);
    m = db->GetMessageTable(2, &count);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(m[1].text, "axis pos %g");

    EXPECT_EQ(db->InSegment(0, 1, 0x10000), 1);
    EXPECT_EQ(db->InSegment(0, 1, 0x12000), 0);
    EXPECT_EQ(db->InSegment(1, 0, 0), 0) << "no segment file";
    struct Letter { const char *name; char letter; };
    // Naming Letter in front of each brace gives the list an element type, without which the loop
    // could not deduce one.
    for (const Letter &l : {Letter{"coef", 'F'}, Letter{"speed", 'f'}, Letter{"big64", 'L'},
                            Letter{"dbl64", 'D'}, Letter{"gain16", 's'}, Letter{"count", 'l'}}) {
        int typeCode = 0;
        int32_t address = 0;
        // The type code and address go straight from FindVar into TypeLetter, so a failed search
        // must not reach the comparison.
        ASSERT_GE(db->FindVar(l.name, 0, &typeCode, &address, nullptr, nullptr, false, false), 0);
        EXPECT_EQ(db->TypeLetter(typeCode, address, 0), l.letter) << l.name;
    }
    // A missing address or a type code without a letter gives a blank.
    EXPECT_EQ(db->TypeLetter(kTypeInt32, kNoAddress, 0), ' ');
    EXPECT_EQ(db->TypeLetter(12, 0, 0), ' ');
}

TEST_F(Demo, NameTableMergesVariablesAndStates)
{
    int count = 0;
    const RvxNameEntry *names = db->GetNameTable(0, &count);
    ASSERT_NE(names, nullptr);
    // These are the 27 variables from the SlaveProperties row plus the 4 namedStates of slave 0,
    // so a change of the demo files has to be followed in each place.
    EXPECT_EQ(count, 27 + 4);
    int states = 0;
    // isState tells which of the two pointers belongs to the entry, so it has to be looked at
    // before either is followed.
    auto nameOf = [](const RvxNameEntry &e) { return e.isState ? e.state->name : e.variable->name; };
    for (int i = 0; i < count; ++i) {
        if (names[i].isState) {
            ++states;
            // 0x10 equals the 16 that FindVar returns for a state. The address is 0 here, though
            // FindVar gives the state's number.
            EXPECT_EQ(NameEntryType(names[i]), 0x10);
            EXPECT_EQ(NameEntryAddress(names[i]), 0);
        }
        if (i > 0) {
            // Comparing neighbours is enough to show that the whole table is in order. Equal names
            // are allowed, as a variable and a state could share one.
            EXPECT_LE(CompareNames(nameOf(names[i - 1]), nameOf(names[i])), 0) << nameOf(names[i]);
        }
    }
    EXPECT_EQ(states, 4);
}
