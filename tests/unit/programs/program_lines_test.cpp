// The command lines of the outside programs and the choice of a program slot.
#include "tavi/core/programs/program_lines.h"
#include "tavi/core/programs/program_slots.h"

#include <gtest/gtest.h>

#include <string>

using namespace tavi;

TEST(ProgramLines, SlotProgramGetsQuotedPathAndStarredFolder)
{
    ProgramLaunch l;
    ASSERT_TRUE(BuildSlotLaunch("c:\\tools box\\", "zodavu", "c:\\my cfg\\", "system.rvx", 0, l));
    EXPECT_EQ(l.program, "c:\\tools box\\zodavu.exe");
    EXPECT_EQ(l.commandLine, "\"c:\\tools box\\zodavu.exe\" 1 c:\\my*cfg\\ system.rvx 0");
    // A name that already ends in .exe does not get the extension a second time.
    ASSERT_TRUE(BuildSlotLaunch("d:\\p\\", "viewer.exe", "d:\\c\\", "a.rvx", 7, l));
    EXPECT_EQ(l.commandLine, "\"d:\\p\\viewer.exe\" 1 d:\\c\\ a.rvx 7");
}

TEST(ProgramLines, SlotNamesThatLeaveTheProgramFolderAreRefused)
{
    // The path cases would lead out of the program folder, while the quote and the tab would upset
    // the quoting or splitting of the command line.
    const char *refused[] = {"", "..\\evil", "c:evil", "a/b", "a\"b", "x\ty", ".."};
    ProgramLaunch l;
    for (const char *name : refused) {
        EXPECT_FALSE(IsSlotProgramName(name)) << name;
        EXPECT_FALSE(BuildSlotLaunch("c:\\p\\", name, "c:\\d\\", "s.rvx", 0, l)) << name;
    }
    // The longest accepted name has 149 characters; one more is refused, not cut.
    EXPECT_FALSE(IsSlotProgramName(std::string(150, 'a').c_str()));
    EXPECT_TRUE(IsSlotProgramName(std::string(149, 'a').c_str()));
}

TEST(ProgramLines, CompilerAndEditorLines)
{
    ProgramLaunch l;
    // Here stars enclose the paths, so "c:\my cfg\" keeps its space, unlike in the slot line.
    ASSERT_TRUE(BuildCompilerLaunch("c:\\bin\\vexbuild", "c:\\s\\main.c", 2, "c:\\my cfg\\", "SingleSlave.rvx", -1,
                                    1, 3, l));
    EXPECT_EQ(l.commandLine, "\"c:\\bin\\vexbuild.exe\" *c:\\s\\main.c* 2 *c:\\my cfg\\* *SingleSlave.rvx* -1 1 3");
    struct {
        const char *file;
        const char *line;
    } cases[] = {
        {"c:\\s\\readme", "\"c:\\e\\s.exe\" c:\\s\\readme"},
        {"c:\\s\\prog.fst", "\"c:\\e\\s.exe\" -o c:\\s\\prog.fst* 0 4 1"},
        {"c:\\s\\prog.c", "\"c:\\e\\s.exe\" c:\\s\\prog.c"},
        {"c:\\v.fst\\prog.c", "\"c:\\e\\s.exe\" c:\\v.fst\\prog.c"},   // a dot in a folder is no extension
    };
    for (const auto &c : cases) {
        // The arguments 4 and 1 reach the command line only for a .fst file, behind the -o form;
        // other files get the bare path.
        ASSERT_TRUE(BuildEditorLaunch("c:\\e\\s", c.file, 4, 1, l));
        EXPECT_EQ(l.commandLine, c.line);
    }
    EXPECT_FALSE(BuildEditorLaunch("c:\\e\\\"s", "x", 0, 0, l));   // a quote in the program path
    // Windows limits a command line to 32767 characters, which this file name alone exceeds.
    EXPECT_FALSE(BuildEditorLaunch("c:\\e\\s", std::string(40000, 'x').c_str(), 0, 0, l));
    EXPECT_EQ(SingleSlaveLine("drive", 1, "vexa01"), "drive 1 vexa01\n");
}

TEST(ProgramSlots, RunningNameIsReusedElseFirstFree)
{
    SlotView slots[kProgramSlots];
    for (auto &s : slots)
        s = SlotView{"", false};
    slots[0] = SlotView{"zodavu", true};
    slots[2] = SlotView{"other", true};
    // Names match without regard to case, so the running zodavu keeps slot 0.
    EXPECT_EQ(ChooseProgramSlot(slots, "ZODAVU"), 0);
    // Slots 0 and 2 are busy and hold other names, which leaves slot 1 as the first free one.
    EXPECT_EQ(ChooseProgramSlot(slots, "new"), 1);
    slots[5] = SlotView{"gone", false};   // ended: its name no longer holds the slot
    for (int i = 0; i < kProgramSlots; ++i)
        if (i != 5)
            slots[i].busy = true;
    EXPECT_EQ(ChooseProgramSlot(slots, "gone"), 5);
    slots[5].busy = true;
    EXPECT_EQ(ChooseProgramSlot(slots, "eleventh"), -1);
}
