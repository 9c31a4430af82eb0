// Broken and unusual configuration folders: each failure is counted and
// reported with its code and line, and nothing else of the folder is lost.
#include "tavi/core/database/rvx_database.h"
#include "tavi/core/database/sysvars.h"
#include "temp_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace tavi;

namespace {

// Each line is formatted with the index passed twice, so fmt may hold one or two integer
// conversions; printf ignores a surplus argument. Lines(2, "f%03d %08x\n") gives "f000 00000000"
// and "f001 00000001". Counting starts at 0, so the line numbered n in an error report holds index
// n - 1.
std::string Lines(int n, const char *fmt)
{
    std::string s;
    // snprintf cuts a longer line at 79 characters, so a new format has to stay below that or it
    // loses its line end and runs into the next row.
    char buf[80];
    for (int i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, fmt, i, i);
        s += buf;
    }
    return s;
}

// Variables with the sorted names v0000, v0001, ...
std::string Vars(int n) { return Lines(n, "v%04d %08x 00 00000001\n"); }

// With these three variables in s.vrs the loader also wants user_.lbl and user_.msg: the minimal
// folder lacks both and loads without an error, while the same folder with kTasks reports two.
// Cases about labels or messages therefore build on them.
const char *kTasks = "pp 00000034 00 00000001\ntask_st 00000300 00 00000008\ntmask 00000310 00 00000008\n";

// The path is relative to the scratch folder. A list is applied in order on top of the default
// files, so naming a default path replaces its content.
struct File { const char *path; std::string content; };  // content "-" removes the file
struct Want { DbErrorKind kind; int code; int slave; int line; };

struct Case {
    const char *what;
    std::vector<File> files;
    // Errors are listed in the order the load reports them, since they are compared by position.
    // An empty list means the folder must load without an error.
    std::vector<Want> errors;
};

// The two defaults, one slave "s" with number 0 and a one-variable description, are written first
// so that a case states just its difference from a working folder. Calling it with an empty list
// gives that working folder.
void Apply(const TempTree &t, const std::vector<File> &files)
{
    t.Write("system.rvx", "s 0\n");
    t.Write("s/s.vrs", "fclk 00000001 00 00000001\n");
    for (const File &f : files) {
        if (f.content == "-")
            t.Remove(f.path);
        else
            t.Write(f.path, f.content);
    }
}

}  // namespace

// Each row changes the minimal folder, builds a database from it and compares the full error list.
// Where a table has a size limit, one row fills it exactly and a second goes one over, so a limit
// that shifts by one fails in either direction.
TEST(DatabaseFiles, BrokenFilesAreCountedWithCodeAndLine)
{
    using K = DbErrorKind;
    // The status_bak variable is what makes the loader look for s.stt: with it and no state file
    // the load reports error -2, without it the missing file goes unnoticed.
    const std::string stateVars = "fclk 00000001 00 00000001\nstatus_bak 00000039 00 00000001\n";
    const std::string taskVars = std::string("fclk 00000001 00 00000001\n") + kTasks;
    const Case cases[] = {
        {"good minimal folder", {}, {}},
        {"no configuration file", {{"system.rvx", "-"}}, {{K::Configuration, kCnfCannotOpen, -1, 0}}},
        {"blank-only line", {{"system.rvx", "s 0\n  \n"}}, {{K::Configuration, kCnfSyntax, -1, 2}}},
        {"comments, empty lines and CR line ends", {{"system.rvx", "/ c\r\r \rs 0\r"}}, {}},
        {"slave number not a number", {{"system.rvx", "s x\n"}}, {{K::Configuration, kCnfSyntax, -1, 1}}},
        {"slave number out of range", {{"system.rvx", "s 0\nt 32\n"}}, {{K::Configuration, kCnfOutOfRange, -1, 2}}},
        {"huge slave number", {{"system.rvx", "s 99999999999999999999\n"}},
         {{K::Configuration, kCnfOutOfRange, -1, 1}}},
        {"duplicate slave number", {{"system.rvx", "s 0\n/ x\nt 0\n"}}, {{K::Configuration, kCnfDuplicate, -1, 3}}},
        {"slave name cut to 24 characters, its files found under the cut name",
         {{"system.rvx", "abcdefghijklmnopqrstuvwxyz0123 0\n"},
          {"abcdefghijklmnopqrstuvwx/abcdefghijklmnopqrstuvwx.vrs", "fclk 1 0 1\n"}},
         {}},
        {"slave name leaving the folder", {{"system.rvx", "s 0\n../up 1\n"}}, {{K::Configuration, kCnfBadName, -1, 2}}},
        {"second name with a drive", {{"system.rvx", "s 0 c:prog\n"}}, {{K::Configuration, kCnfBadName, -1, 1}}},
        {"missing variable file", {{"system.rvx", "s 0\nt 1\n"}}, {{K::Variables, kLoadCannotOpen, 1, 0}}},
        {"variable line with three fields", {{"s/s.vrs", "a 1 00 00000001\nb 2 00\n"}},
         {{K::Variables, kLoadFormat, 0, 2}}},
        {"variable address not a number", {{"s/s.vrs", "a zz 00 00000001\n"}}, {{K::Variables, kLoadFormat, 0, 1}}},
        {"variable name too long", {{"s/s.vrs", "abcdefghijklmnopqrstuvwxyz0123 1 0 1\n"}},
         {{K::Variables, kLoadFormat, 0, 1}}},
        {"variable file without variables", {{"s/s.vrs", "/ nothing\n\n"}}, {{K::Variables, kLoadEmpty, 0, 0}}},
        {"empty variable file", {{"s/s.vrs", ""}}, {{K::Variables, kLoadEmpty, 0, 0}}},
        {"4000 variables", {{"s/s.vrs", Vars(4000)}}, {}},
        {"4001 variables", {{"s/s.vrs", Vars(4001)}}, {{K::Variables, kLoadTooMany, 0, 4001}}},
        {"broken user variable file", {{"s/user_.vrs", "/ x\nonlyname\n"}}, {{K::Variables, kLoadFormat, 0, 2}}},
        {"state file missing", {{"s/s.vrs", stateVars}}, {{K::States, -2, 0, 1}}},
        {"duplicate state number", {{"s/s.vrs", stateVars}, {"s/s.stt", "A 0\nB 0\n"}}, {{K::States, -4, 0, 2}}},
        {"state line without number", {{"s/s.vrs", stateVars}, {"s/s.stt", "AB\n"}}, {{K::States, -3, 0, 1}}},
        {"21st extra state", {{"s/s.vrs", stateVars}, {"s/s.stt", Lines(21, "X%02d -1\n")}},
         {{K::States, -5, 0, 21}}},
        {"20 extra states", {{"s/s.vrs", stateVars}, {"s/s.stt", Lines(20, "X%02d -1\n")}}, {}},
        {"state type out of range", {{"s/s.vrs", stateVars}, {"s/s.stt", "A 0 0 100\n"}}, {{K::States, -6, 0, 1}}},
        {"state name twice", {{"s/s.vrs", stateVars}, {"s/s.stt", "A 0\nA 1\n"}}, {{K::NameTable, -2, 0, 0}}},
        {"huge state word count", {{"s/s.vrs", "fclk 1 0 1\nstatus_bak 39 00 7fffffff\n"}, {"s/s.stt", "A 0\n"}}, {}},
        {"label and message files missing", {{"s/s.vrs", taskVars}},
         {{K::Labels, kLoadCannotOpen, 0, 1}, {K::Messages, kLoadCannotOpen, 0, 1}}},
        {"400 labels", {{"s/s.vrs", taskVars}, {"s/user_.lbl", Lines(400, "f%03d %08x\n")}, {"s/user_.msg", ""}}, {}},
        {"401 labels", {{"s/s.vrs", taskVars}, {"s/user_.lbl", Lines(401, "f%03d %08x\n")}, {"s/user_.msg", ""}},
         {{K::Labels, kLoadTooMany, 0, 401}}},
        {"label without address", {{"s/s.vrs", taskVars}, {"s/user_.lbl", "a 1\nbb\n"}, {"s/user_.msg", ""}},
         {{K::Labels, kLoadFormat, 0, 2}}},
        {"message without text on its second line",
         {{"s/s.vrs", taskVars}, {"s/user_.lbl", ""}, {"s/user_.msg", "0 1 2 \"ok\"\n0 1 2 no text\n"}},
         {{K::Messages, kLoadFormat, 0, 2}}},
        {"message with one quote", {{"s/s.vrs", taskVars}, {"s/user_.lbl", ""}, {"s/user_.msg", "0 1 2 \"open\n"}},
         {{K::Messages, kLoadFormat, 0, 1}}},
        {"500 messages", {{"s/s.vrs", taskVars}, {"s/user_.lbl", ""}, {"s/user_.msg", Lines(500, "0 1 %d \"m%d\"\n")}},
         {}},
        {"501 messages", {{"s/s.vrs", taskVars}, {"s/user_.lbl", ""}, {"s/user_.msg", Lines(501, "0 1 %d \"m%d\"\n")}},
         {{K::Messages, kLoadTooMany, 0, 501}}},
        {"slave sharing a broken description", {{"system.rvx", "s 0\ns 1\n"}, {"s/s.vrs", "a 1 0 1\nbad\n"}},
         {{K::Variables, kLoadFormat, 0, 2}, {K::Variables, kLoadEmpty, 1, 0}}},
        {"errors of several slaves",
         {{"system.rvx", "s 0\nt 1\nu 2\n"}, {"t/t.vrs", "xy\n"}, {"u/u.vrs", "y 1 0 1\n"}},
         {{K::Variables, kLoadFormat, 1, 1}}},
    };
    for (const Case &c : cases) {
        // The trace puts the row's text into a failure message, which otherwise would show nothing
        // but the source line common to all rows.
        SCOPED_TRACE(c.what);
        // A new tree and a new database per row keep the files and tables of one case out of the
        // next.
        TempTree t;
        Apply(t, c.files);
        RvxDatabase db;
        db.Build(t.Folder().c_str(), nullptr, nullptr);
        // The count has to match before the loop below indexes LoadErrors() by the expected size.
        // Being an ASSERT, a mismatch ends the whole test, so the rows after it are not run.
        ASSERT_EQ(db.LoadErrorCount(), static_cast<int>(c.errors.size()));
        for (std::size_t i = 0; i < c.errors.size(); ++i) {
            const DbLoadError &e = db.LoadErrors()[i];
            EXPECT_EQ(e.kind, c.errors[i].kind) << e.text;
            EXPECT_EQ(e.code, c.errors[i].code) << e.text;
            EXPECT_EQ(e.slave, c.errors[i].slave) << e.text;
            EXPECT_EQ(e.line, c.errors[i].line) << e.text;
        }
    }
}

// Two tables of slave 0 fail, the messages by a bad second line and the state names by a
// duplicate. Its variables and labels must still be found, and slave 1 must load as if nothing had
// happened.
TEST(DatabaseFiles, FailedTablesLeaveTheRestOfTheSlave)
{
    TempTree t;
    t.Write("system.rvx", "s 0\nt 1\n");
    t.Write("s/s.vrs", std::string("fclk 1 0 1\nstatus_bak 39 00 00000001\nzeta 50 0 1\n") + kTasks);
    // The numbers 0, 1 and 2 differ on purpose: a repeated number would already stop the reading
    // of the file with -4, and the name check would not be reached.
    t.Write("s/s.stt", "A 0\nB 1\nA 2\n");               // state name twice
    t.Write("s/user_.lbl", "go 100\n");
    t.Write("s/user_.msg", "0 1 2 \"m1\"\n0 1 2 bad\n");  // message file broken
    t.Write("t/t.vrs", "a 1 0 1\n");
    RvxDatabase db;
    db.Build(t.Folder().c_str(), nullptr, nullptr);
    ASSERT_EQ(db.LoadErrorCount(), 2);
    // The texts are compared in full, including the double blanks and the trailing ones, so a
    // change of wording in the loader has to be made here too. The message file is reported ahead
    // of the state names.
    EXPECT_EQ(db.LoadErrors()[0].text,
              "Format error in file: " + t.Folder() + "s" + kPathSeparator + "user_.msg ,  line: 2  ");
    EXPECT_EQ(db.LoadErrors()[1].text, "State name: 'A', define more then one in slave 0");
    EXPECT_EQ(db.LoadErrors()[1].caption, "RVX: Fail build state & variables table for slave 0");

    EXPECT_EQ(db.FindVar("zeta", 0, nullptr, nullptr, nullptr, nullptr, false, false), 0);
    EXPECT_EQ(db.FindLabel("go", 0, nullptr, nullptr), 0);
    // Starting at -1 shows that the call really writes the count, since a variable left alone
    // could not become 0.
    int count = -1;
    // The first message line is valid, yet the table is gone as a whole: a broken line does not
    // leave the messages before it behind.
    EXPECT_EQ(db.GetMessageTable(0, &count), nullptr);
    EXPECT_EQ(count, 0);
    // B stands in the file once, but the double A makes its lookup fail with -2 as well.
    EXPECT_EQ(db.FindState("B", 0), -2);
    EXPECT_EQ(db.FindVar("a", 1, nullptr, nullptr, nullptr, nullptr, false, false), 0);
}

// A repeated number drops the whole state table, including A, which was read correctly before the
// clash.
TEST(DatabaseFiles, DuplicateStateNumberLeavesNoStates)
{
    TempTree t;
    t.Write("system.rvx", "s 0\n");
    t.Write("s/s.vrs", "fclk 1 0 1\nstatus_bak 39 00 00000002\n");
    t.Write("s/s.stt", "A 0\nB -1\nC 32\n");  // B takes 32, C repeats it
    RvxDatabase db;
    db.Build(t.Folder().c_str(), nullptr, nullptr);
    ASSERT_EQ(db.LoadErrorCount(), 1);
    EXPECT_EQ(db.LoadErrors()[0].code, -4);
    EXPECT_EQ(db.LoadErrors()[0].line, 3);
    EXPECT_EQ(db.LoadErrors()[0].text, "Duplicate Bit number  in line 3 in file " + t.Folder() + "s" +
                                           kPathSeparator + "s.stt");
    EXPECT_EQ(db.GetStateTable(0, nullptr), nullptr);
    int32_t v = 0;
    EXPECT_EQ(db.GetStateValue(0, 0, &v), 1);
}

// The files are out of order and both define "shared". The loaded table must come out sorted, hold
// both entries and let the user file's one win a lookup by name.
TEST(DatabaseFiles, UnsortedFilesAndUserVariablesOfTheSameName)
{
    TempTree t;
    t.Write("system.rvx", "s 0\n");
    // Numbers in these files are hexadecimal: "shared 10" is address 0x10, and the user file's
    // "shared 20" is 0x20.
    t.Write("s/s.vrs", "zz 3 0 1\nfclk 1 0 1\nmid 2 0 1\nAA 4 0 1\nshared 10 0 1\n");
    t.Write("s/user_.vrs", "shared 20 0 1\nbb 5 0 1\n");
    // Three kinds of segment line: a complete one, one without an end, and one with the name
    // "other". None of them may count as a load error.
    t.Write("s/s.seg", "d40_data 100  200\npm_code 0\nother 1 2\n");
    RvxDatabase db;
    db.Build(t.Folder().c_str(), nullptr, nullptr);
    EXPECT_EQ(db.LoadErrorCount(), 0);
    // This local type hides the Want of the error table above; here it pairs a name with the
    // address its lookup must give.
    struct Want { const char *name; int32_t address; };
    for (const Want &w : {Want{"zz", 3}, Want{"fclk", 1}, Want{"mid", 2}, Want{"AA", 4}, Want{"bb", 5},
                          Want{"shared", 0x20}}) {
        int32_t address = 0;
        EXPECT_EQ(db.FindVar(w.name, 0, nullptr, &address, nullptr, nullptr, false, false), 0) << w.name;
        EXPECT_EQ(address, w.address) << w.name;
    }
    int count = 0;
    const RvxVariable *v = db.GetVarTable(0, &count);
    // Five variables from the main file and two from the user file make 7, so the double name is
    // not merged. The ASSERT also guards the indexing that follows.
    ASSERT_EQ(count, 7);
    // Neighbours may be equal because "shared" occurs twice; a strict comparison would fail on
    // that pair.
    for (int i = 1; i < count; ++i)
        EXPECT_LE(CompareNames(v[i - 1].name, v[i].name), 0);
    // The lookup must give the first of the two equal names. The sort therefore has to keep the
    // user entry directly ahead of the main one, which is then read at index + 1.
    int index = -1;
    db.FindVar("shared", 0, nullptr, nullptr, nullptr, &index, false, false);
    EXPECT_EQ(v[index + 1].address, 0x10u) << "the main variable stays, after the user one";
    // The address 0x150 lies between the 0x100 and 0x200 of the d40_data line; read as decimal,
    // the bounds 100 and 200 would not contain it.
    EXPECT_EQ(db.InSegment(0, 1, 0x150), 1);
    EXPECT_EQ(db.SlaveData(0)->segments[0].end, 0u) << "a segment line without end is ignored";
}

// Unlike variables, labels stay in file order, so the search by name must work on an unsorted
// table. The second half checks how the words of a message line are spread over the fields.
TEST(DatabaseFiles, UnsortedLabelsAreStillFound)
{
    TempTree t;
    t.Write("system.rvx", "s 0\n");
    t.Write("s/s.vrs", std::string("fclk 1 0 1\n") + kTasks);
    t.Write("s/user_.lbl", "zeta 30\nalpha 10\nmid 20\n");
    // In the first line the count 0x99 is above 7 and becomes 8, so 1 to 8 are the parameters, and
    // 9 and a end up in flags and second. The second line announces 3 parameters but gives two,
    // 0x11 and 0x12, and the third reads as 0.
    t.Write("s/user_.msg", "99 1 2 3 4 5 6 7 8 9 a \"all words\"\n3 11 12 \"short\"\n");
    RvxDatabase db;
    db.Build(t.Folder().c_str(), nullptr, nullptr);
    ASSERT_EQ(db.LoadErrorCount(), 0);
    int32_t address = 0;
    int index = -1;
    EXPECT_EQ(db.FindLabel("alpha", 0, &address, &index), 0);
    EXPECT_EQ(address, 0x10);
    // Alpha is on the second line of the file, hence index 1; a sorted table would have put it at
    // 0.
    EXPECT_EQ(index, 1) << "labels keep their file order";
    int count = 0;
    const RvxMessage *m = db.GetMessageTable(0, &count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(m[0].paramCount, 8) << "a count above 7 means 8";
    EXPECT_EQ(m[0].params[7], 8u);
    EXPECT_EQ(m[0].flags, 9u);
    EXPECT_EQ(m[0].second, 0xAu);
    EXPECT_EQ(m[1].paramCount, 3);
    EXPECT_EQ(m[1].params[1], 0x12u);
    EXPECT_EQ(m[1].params[2], 0u) << "absent words are 0";
    EXPECT_EQ(m[1].flags, 0u);
}

// The core type comes from marker names among the variables, whatever their addresses. The board
// kind and the application board flag are derived from the same markers.
TEST(DatabaseFiles, CoreTypeFromMarkers)
{
    struct Case { const char *vrs; int core, boardKind, applBoard; };
    // Without a marker the type is 11, and fclk alone gives 0. Of CORE_T03 and CORE_T09 the first
    // decides. The application board flag is set by APPL_FPGA, but also for fclk and CORE_T02
    // without it.
    const Case cases[] = {
        {"a 1 0 1\n", 11, 0, 0},
        {"fclk 1 0 1\n", 0, 0, 1},
        {"CORE_T03 1 0 1\nCORE_T09 2 0 1\n", 3, 0, 0},
        {"APPL_FPGA 2 0 1\nCORE_T05 1 0 1\n", 5, 0, 1},
        {"CORE_T15 1 0 1\n", 15, 1, 0},
        {"CORE_T02 1 0 1\n", 2, 0, 1},
    };
    for (const Case &c : cases) {
        TempTree t;
        t.Write("system.rvx", "s 0\n");
        t.Write("s/s.vrs", c.vrs);
        RvxDatabase db;
        db.Build(t.Folder().c_str(), nullptr, nullptr);
        EXPECT_EQ(db.CoreType(0), c.core) << c.vrs;
        EXPECT_EQ(db.BoardKind(0), c.boardKind) << c.vrs;
        // The copy flag has no column of its own because in all these rows it must equal the board
        // kind.
        EXPECT_EQ(db.CopyFlag(0), c.boardKind) << c.vrs;
        EXPECT_EQ(db.HasApplFpga(0), c.applBoard) << c.vrs;
    }
}

// The level is the number at the end of the variable's name, 12 for com_ver12, and not its
// address. The name com_ver_x shares the prefix but has no number, and must not take the place of
// the first one.
TEST(DatabaseFiles, ProtocolLevelFromTheFirstComVer)
{
    TempTree t;
    t.Write("system.rvx", "s 0\n");
    t.Write("s/s.vrs", "com_ver12 40 0 1\ncom_ver_x 41 0 1\nfclk 1 0 1\n");
    RvxDatabase db;
    db.Build(t.Folder().c_str(), nullptr, nullptr);
    EXPECT_EQ(db.ProtocolLevel(0), 12);
    EXPECT_EQ(db.SysVar(0, kSvComVer).address, 0x40);
    char out[40];
    // A search by prefix returns the full name through out. In byte order '1' comes before '_', so
    // com_ver12 is also the first match in the sorted table.
    EXPECT_EQ(db.FindVarByPrefix("com_ver", 0, nullptr, nullptr, nullptr, false, false, false, out, sizeof out), 0);
    EXPECT_STREQ(out, "com_ver12");
}

// Both the rate and the source it is said to come from are checked, because the default of 20000
// can stand for a missing file, a file without a usable rate, or a rate the slave decides.
TEST(DatabaseFiles, SampleRateOptions)
{
    struct Case { const char *vrs; const char *file; const char *content; double rate; int source; };
    // The marker decides which options file counts: this slave takes s.opt and ignores varlist.h,
    // as the last row shows, while the fclk slave below takes varlist.h.
    const char *axis = "CORE_T12 1 0 1\n";
    const char *drive = "fclk 1 0 1\n";
    // With test_mode present the source becomes the slave, although the 5000 from the file is
    // still the value returned.
    const char *driveTest = "fclk 1 0 1\ntest_mode 2 0 1\n";
    // A bad value is treated differently in the two files. In varlist.h "SAMPRATE x" is passed
    // over and the later 250.5 is used; in s.opt "SAMPRATE=abc" ends the search, so the 8000 after
    // it has no effect. A rate of 0 and 1e999, which is beyond a double, are both refused.
    const Case cases[] = {
        {drive, nullptr, nullptr, 20000.0, kRateNoOptionsFile},
        {drive, "s/varlist.h", "#define X 1\n", 20000.0, kRateOptionsWithoutRate},
        {drive, "s/varlist.h", "#define SAMPRATE 5000\n", 5000.0, kRateFromOptions},
        {driveTest, "s/varlist.h", "#define SAMPRATE 5000\n", 5000.0, kRateFromSlave},
        {drive, "s/varlist.h", "#define SAMPRATE x\n#define SAMPRATE 250.5\n", 250.5, kRateFromOptions},
        {drive, "s/varlist.h", "#define SAMPRATE 0\n#define SAMPRATE 1e999\n", 20000.0, kRateOptionsWithoutRate},
        {drive, "s/varlist.h", "// SAMPRATECNGABLE\n#define SAMPRATE 5000\n", 20000.0, kRateFromSlave},
        {axis, "s/s.opt", "SAMPRATE=8000\r\n", 8000.0, kRateFromOptions},
        {axis, "s/s.opt", "SAMPRATE=abc\nSAMPRATE=8000\n", 20000.0, kRateOptionsWithoutRate},
        {axis, "s/varlist.h", "#define SAMPRATE 5000\n", 20000.0, kRateNoOptionsFile},
    };
    for (const Case &c : cases) {
        TempTree t;
        t.Write("system.rvx", "s 0\n");
        t.Write("s/s.vrs", c.vrs);
        if (c.file)
            t.Write(c.file, c.content);
        RvxDatabase db;
        db.Build(t.Folder().c_str(), nullptr, nullptr);
        EXPECT_DOUBLE_EQ(db.SampleRate(0), c.rate) << (c.content ? c.content : "none");
        EXPECT_EQ(db.SampleRateSource(0), c.source) << (c.content ? c.content : "none");
    }
}

// Slave 0 has a second name that leads to a program folder, and slave 3 keeps its user files in a
// folder and under names that carry its number.
TEST(DatabaseFiles, NumberedUserFilesAndSecondNames)
{
    TempTree t;
    t.Write("system.rvx", "s 0 prog\nb 3\n");
    t.Write("s/s.vrs", "fclk 1 0 1\n");
    t.Write("b/b.vrs", std::string("CORE_T12 1 0 1\n") + kTasks);
    t.Write("b/vexa03/user_3.vrs", "extra 2 0 1\n");
    t.Write("b/vexa03/user_3.lbl", "go 10\n");
    t.Write("b/vexa03/user_3.msg", "0 1 2 \"m\"\n");
    RvxDatabase db;
    db.Build(t.Folder().c_str(), nullptr, nullptr);
    // Listing the texts shows which file failed, where a bare count would not.
    for (const DbLoadError &e : db.LoadErrors())
        ADD_FAILURE() << e.text;
    // Nothing was written below s/prog, so the folder can exist here only because Build made it.
    EXPECT_TRUE(t.Exists("s/prog")) << "the program folder of a second name is made";
    EXPECT_FALSE(t.Exists("b/vexa04"));
    char path[300];
    ASSERT_TRUE(db.GetProgramFile(0, "hex", path, sizeof path));
    const std::string sep(1, kPathSeparator);
    // The second name is used twice, as the folder and as the base name of the program file.
    EXPECT_EQ(std::string(path), t.Folder() + "s" + sep + "prog" + sep + "prog.hex");
    ASSERT_TRUE(db.GetUserFile(3, "lbl", path, sizeof path));
    EXPECT_EQ(std::string(path), t.Folder() + "b" + sep + "vexa03" + sep + "user_3.lbl");
    EXPECT_EQ(db.FindVar("extra", 3, nullptr, nullptr, nullptr, nullptr, false, false), 0);
    EXPECT_EQ(db.FindLabel("go", 3, nullptr, nullptr), 0);
}

// Slaves are given as a table instead of a file. Build takes them over, writes them to
// ethercat.rvx and loads their descriptions, and a refused entry must not stop the others.
TEST(DatabaseFiles, EtherCatTableWritesTheConfiguration)
{
    TempTree t;
    t.Write("io/io.vrs", "fclk 1 0 1\n");
    // Zeroed entries have an empty name and count as unused, so the rest of the table needs no
    // filling.
    RvxSlave table[kMaxSlaves] = {};
    std::strcpy(table[0].name, "io");
    table[0].present = 1;
    std::strcpy(table[0].secondName, "EL1008");
    std::strcpy(table[1].name, "..");
    table[1].present = 1;
    // Filling the whole array leaves no terminator, so the loader has to bound its copy by the
    // array size; the length of 24 checked below shows that it does. The entry is not present, yet
    // its name makes the loader look for its files.
    std::memset(table[2].name, 'k', sizeof table[2].name);  // unterminated
    table[2].present = 0;
    RvxDatabase db;
    db.Build(t.Folder().c_str(), nullptr, table);
    ASSERT_EQ(db.LoadErrorCount(), 2);
    EXPECT_EQ(db.LoadErrors()[0].code, kCnfBadName);
    EXPECT_EQ(db.LoadErrors()[1].kind, DbErrorKind::Variables) << "the named entry 2 has no files";
    std::string written = t.Read("ethercat.rvx");
    // Removing the CRs lets one expected text fit both kinds of line end.
    written.erase(std::remove(written.begin(), written.end(), '\r'), written.end());
    // Entry 1 was refused and entry 2 is not present, so the file lists one slave, with two blanks
    // between its fields.
    EXPECT_EQ(written, "io  0  EL1008\n");
    EXPECT_STREQ(db.Slave(0).name, "io");
    EXPECT_EQ(db.Slave(1).name[0], '\0');
    EXPECT_EQ(std::strlen(db.Slave(2).name), 24u);
    char name[40];
    db.GetCnfFileName(name, sizeof name);
    EXPECT_STREQ(name, "ethercat.rvx");
    EXPECT_TRUE(t.Exists("io/EL1008"));
}

// Entry 0 has the blank in its name and entry 1 in its second name, and both must be left out of
// the file.
TEST(DatabaseFiles, EtherCatNamesWithBlanksAreRefusedSoTheFileReadsBack)
{
    // The configuration file separates its words by blanks: a name with a
    // blank, written as it is, would make the file unreadable.
    TempTree t;
    t.Write("ok/ok.vrs", "fclk 1 0 1\n");
    RvxSlave table[kMaxSlaves] = {};
    std::strcpy(table[0].name, "my io");
    table[0].present = 1;
    std::strcpy(table[1].name, "io");
    std::strcpy(table[1].secondName, "EL 1008");
    table[1].present = 1;
    // Entry 2 stays empty so that index and position in the file differ: the slave must be written
    // and read back with number 3, not with 0 or 2.
    std::strcpy(table[3].name, "ok");
    table[3].present = 1;
    RvxDatabase db;
    db.Build(t.Folder().c_str(), nullptr, table);
    ASSERT_EQ(db.LoadErrorCount(), 1);
    EXPECT_EQ(db.LoadErrors()[0].code, kCnfBadName);
    EXPECT_EQ(db.LoadErrors()[0].line, 1) << "the first refused entry";
    EXPECT_EQ(db.CountSlaves(), 1);
    std::string written = t.Read("ethercat.rvx");
    written.erase(std::remove(written.begin(), written.end(), '\r'), written.end());
    EXPECT_EQ(written, "ok  3  \n");

    // A second database reads the written file like any other configuration, which proves that the
    // loader understands its own output, including the empty second name.
    RvxDatabase back;
    back.Build(t.Folder().c_str(), kEtherCatCnfFile, nullptr);
    EXPECT_EQ(back.LoadErrorCount(), 0);
    EXPECT_STREQ(back.Slave(3).name, "ok");
    EXPECT_EQ(back.CountSlaves(), 1);
}

// A folder may have 199 characters with its separator, and a file name 199. The limits are first
// checked on the function alone, then through Build on both sides of the edge.
TEST(DatabaseFiles, ConfigurationPathLimits)
{
    const std::string sep(1, kPathSeparator);
    struct Case {
        std::string folder, file;
        int result;
    } cases[] = {
        {std::string(198, 'f'), "", kCnfOk},                  // 199 with the separator added
        {std::string(198, 'f') + sep, "system.rvx", kCnfOk},
        {std::string(199, 'f'), "", kCnfPathTooLong},         // no room for the separator
        {std::string(199, 'f') + sep, "", kCnfPathTooLong},
        {std::string(5000, 'f'), "", kCnfPathTooLong},
        {"", std::string(199, 'c'), kCnfOk},
        {"dir" + sep, std::string(200, 'c'), kCnfPathTooLong},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CheckConfigurationPath(c.folder.c_str(), c.file.c_str()), c.result)
            << c.folder.size() << " " << c.file.size();
    EXPECT_EQ(CheckConfigurationPath(nullptr, nullptr), kCnfOk);

    // A configuration folder right at the limit is read.
    TempTree t;
    // With a scratch folder of 40 characters the padding is 199 - 40 - 1 = 158, and 40 + 158 + 1
    // gives 199 again. The value is unsigned and would wrap for a longer folder, so the ASSERT
    // below has to come before the string is made from it.
    const std::size_t pad = 199 - t.Folder().size() - 1;  // one separator after the padding folder
    ASSERT_LT(t.Folder().size() + 10, 199u) << "the scratch folder leaves no room for the test";
    const std::string atLimit = std::string(pad, 'p');
    t.Write(atLimit + "/system.rvx", "s 0\n");
    t.Write(atLimit + "/s/s.vrs", "fclk 1 0 1\n");
    const std::string folder = t.Folder() + atLimit + sep;
    ASSERT_EQ(folder.size(), 199u);
    RvxDatabase db;
    db.Build(folder.c_str(), nullptr, nullptr);
    EXPECT_EQ(db.LoadErrorCount(), 0);
    EXPECT_EQ(db.CountSlaves(), 1);

    // One character more is refused whole: no cut folder stays behind for
    // the names built from it, and the message names the limit.
    const std::string over = t.Folder() + atLimit + "q" + sep;
    t.Write(atLimit + "q/system.rvx", "s 0\n");
    // The same object is used again on purpose: the slave and the folder of the successful load
    // before must be gone after the refused one.
    db.Build(over.c_str(), nullptr, nullptr);
    ASSERT_EQ(db.LoadErrorCount(), 1);
    const DbLoadError &e = db.LoadErrors()[0];
    EXPECT_EQ(e.kind, DbErrorKind::Configuration);
    EXPECT_EQ(e.code, kCnfPathTooLong);
    EXPECT_NE(e.text.find("Configuration folder too long"), std::string::npos) << e.text;
    EXPECT_NE(e.text.find("limit is 199 characters"), std::string::npos) << e.text;
    EXPECT_EQ(db.CountSlaves(), 0);
    EXPECT_STREQ(db.Folder(), "");
    // The starting text shows that the call writes an empty string and does not just leave the
    // buffer alone.
    char described[600] = "untouched";
    db.DescribeConfiguration(described, sizeof described, false);
    EXPECT_STREQ(described, "");

    // The file name likewise.
    const std::string longFile(200, 'c');
    // This time the folder is valid and the file name has 200 characters, yet the folder must end
    // up empty too, since the pair is refused as a whole.
    db.Build(folder.c_str(), longFile.c_str(), nullptr);
    ASSERT_EQ(db.LoadErrorCount(), 1);
    EXPECT_EQ(db.LoadErrors()[0].code, kCnfPathTooLong);
    EXPECT_NE(db.LoadErrors()[0].text.find("file name too long"), std::string::npos);
    EXPECT_STREQ(db.Folder(), "");
}

// With no folder given, the fourth argument supplies it. It is passed without its separator, and
// Folder() must return it with one.
TEST(DatabaseFiles, DefaultFolderComesFromTheCaller)
{
    TempTree t;
    t.Write("system.rvx", "s 0\n");
    t.Write("s/s.vrs", "fclk 1 0 1\n");
    std::string folder = t.Folder();
    folder.pop_back();  // the separator is added
    RvxDatabase db;
    db.Build(nullptr, nullptr, nullptr, folder.c_str());
    EXPECT_EQ(db.LoadErrorCount(), 0);
    EXPECT_STREQ(db.Folder(), t.Folder().c_str());
    EXPECT_EQ(db.CountSlaves(), 1);
}

namespace {

// Instead of sounding and showing anything, this sink counts the beeps and stores each box as
// "caption|text", so one comparison covers both parts.
struct Recorder : DbMessageSink {
    int beeps = 0;
    std::vector<std::string> boxes;
    void Beep() override { ++beeps; }
    void ShowError(const char *caption, const char *text) override { boxes.push_back(std::string(caption) + "|" + text); }
};

}  // namespace

// The scratch folder is empty, so the named configuration file cannot be opened and exactly one
// error exists to report. Disabling the boxes must not silence the beep.
TEST(DatabaseFiles, ReportingBeepsAndShowsBoxesUnlessDisabled)
{
    TempTree t;
    RvxDatabase db;
    db.Build(t.Folder().c_str(), "none.rvx", nullptr);
    ASSERT_EQ(db.LoadErrorCount(), 1);
    const std::string where = t.Folder() + "none.rvx";

    Recorder shown;
    ReportDbLoadErrors(db.LoadErrors(), shown, false);
    EXPECT_EQ(shown.beeps, 1);
    ASSERT_EQ(shown.boxes.size(), 1u);
    EXPECT_EQ(shown.boxes[0],
              " RVX: ERROR in configuration file: " + where + " |Canot open configuration file: " + where + " ");

    Recorder quiet;
    ReportDbLoadErrors(db.LoadErrors(), quiet, true);
    EXPECT_EQ(quiet.beeps, 1);
    EXPECT_TRUE(quiet.boxes.empty());
}
