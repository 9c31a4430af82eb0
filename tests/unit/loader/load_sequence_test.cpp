// The writing part of a load against the simulated boot loader: the
// program-language image from normal mode, new cores' protection, and no
// verification after a failed write.
#include "tavi/tools/loader/load_sequence.h"

#include <gtest/gtest.h>

#include <cstring>

#include "fake_boot_slave.h"

using namespace tavi;
using namespace tavi::loader;

namespace {

ProgramImage Image(int words)
{
    ProgramImage image;
    for (int i = 0; i < words; ++i)
        image.words.push_back(uint16_t(0xA000 + 3 * i));
    image.attrs.checksum = ImageChecksum(image.words.data(), image.words.size());
    image.attrs.size = words;
    std::strcpy(image.attrs.name, "drive1");
    return image;
}

std::vector<std::string> Modes(const FakeBootSlave &s)
{
    std::vector<std::string> m;
    for (const std::string &l : s.log)
        if (l.compare(0, 5, "mode ") == 0)
            m.push_back(l);
    return m;
}

}  // namespace

TEST(LoadSequence, ProgramLanguageImageFromNormalMode)
{
    FakeBootSlave s(0);
    s.boot = false;
    LoaderEngine e(s, s, 0);
    const ProgramImage image = Image(300);
    const LoadOutcome out = RunLoad(e, s, s, kKindVexa, *FindProgramKind(0, kKindVexa), image);
    EXPECT_EQ(out.result, 1);
    EXPECT_TRUE(out.switchedToBoot);
    EXPECT_EQ(Modes(s), (std::vector<std::string>{"mode 0", "mode 1"}));
    EXPECT_FALSE(s.boot);
    EXPECT_EQ(s.Cell(0x428000 + 299), image.words[299]);

    // A slave that never enters boot mode gets no flash frame, and is asked
    // back to normal mode.
    FakeBootSlave n(0);
    n.boot = false;
    n.neverBoot = true;
    LoaderEngine en(n, n, 0);
    const LoadOutcome no = RunLoad(en, n, n, kKindVexa, *FindProgramKind(0, kKindVexa), image);
    EXPECT_EQ(no.result, 0);
    EXPECT_EQ(n.flashFrames, 0);
    EXPECT_FALSE(n.Logged("write 58"));
    EXPECT_EQ(Modes(n).back(), "mode 1");
}

TEST(LoadSequence, NewCoreProtectionAroundTheWrite)
{
    FakeBootSlave s(10);
    LoaderEngine e(s, s, 10);
    const ProgramImage image = Image(100);
    const LoadOutcome out = RunLoad(e, s, s, kKindMdp, *FindProgramKind(10, kKindMdp), image);
    EXPECT_EQ(out.result, 1);
    EXPECT_TRUE(s.Logged("name fl_com 5"));
    EXPECT_TRUE(s.Logged("name fl_com 6"));
    EXPECT_FALSE(s.protectedOff);
    // Two pages, top first.
    EXPECT_TRUE(s.Printed("Page "));

    // Unprotect refused: nothing is cleared or written.
    FakeBootSlave f(10);
    f.silent = true;
    LoaderEngine ef(f, f, 10);
    EXPECT_EQ(RunLoad(ef, f, f, kKindMdp, *FindProgramKind(10, kKindMdp), image).result, 0);
    EXPECT_EQ(f.flashFrames, 0);
}

TEST(LoadSequence, FailedWriteIsNotVerifiedByOldFlash)
{
    // The same image loaded before: flash, attribute block and the last sum
    // all match it. A refused clear must still end the load as failed.
    FakeBootSlave s(0);
    LoaderEngine e(s, s, 0);
    const ProgramImage image = Image(200);
    const ProgramKind &mdp = *FindProgramKind(0, kKindMdp);
    ASSERT_EQ(RunLoad(e, s, s, kKindMdp, mdp, image).result, 1);
    s.protectedPages.insert(mdp.start);
    s.lines.clear();
    const LoadOutcome again = RunLoad(e, s, s, kKindMdp, mdp, image);
    EXPECT_EQ(again.result, 0);
    EXPECT_EQ(again.writeResult, kLoaderClearFailed);
    EXPECT_TRUE(s.Printed("Loading Fail !!! "));
    EXPECT_FALSE(s.Printed("Loading ended successfully"));

    // A kind the core type does not have.
    EXPECT_EQ(RunLoad(e, s, s, kKindAlBoot, *FindProgramKind(12, kKindAlBoot), image).result, 0);
}
