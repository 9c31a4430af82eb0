// The loader engine over the access layer: the boot loader's variables,
// flash frames and flash reads as frames on the wire, served by a simulated
// boot loader behind a frame-level access link, with the database of a
// configuration folder that defines the boot loader's variables.
#include "tavi/tools/loader/access_loader_link.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fake_boot_slave.h"
#include "tavi/core/database/rvx_database.h"
#include "tavi/core/database/sysvars.h"
#include "tavi/tools/loader/loader_engine.h"
#include "tests/unit/frame/hex.h"

using namespace tavi;
using namespace tavi::loader;
using frame::ControllerFrame;

namespace {

// Built at first use and never deleted, so the references that LockDatabase hands out stay valid
// to the end; both tests share it.
const RvxDatabase &LoaderDb()
{
    static RvxDatabase *db = [] {
        auto *d = new RvxDatabase();
        d->Build((std::string(TAVI_SOURCE_DIR) + "/sim/tests/fixtures/loader").c_str(), nullptr, nullptr);
        return d;
    }();
    return *db;
}

// Frames in, the boot loader's answers out; the controller's side of a
// load recorded.
class FrameSlave : public access::AccessLink, public LoaderController {
public:
    FrameSlave(FakeBootSlave &s, int slave) : s_(s), slave_(slave)
    {
        // Turns the database round into address to variable number, so that a frame's address can
        // be traced back to its variable. Variables with kNoAddress are left out; the mask is
        // needed because the lookups use the 24 address bits of a frame.
        for (int i = 1; i < kSysVarCount; ++i) {
            const SysVarEntry e = LoaderDb().SysVar(slave, i);
            if (e.address != kNoAddress)
                index_[uint32_t(e.address) & 0xFFFFFF] = i;
        }
    }
    // Frames as hex text with their checksum: posted ones expect no answer, requested ones do,
    // block reads included.
    std::vector<std::string> posted, requested;
    std::vector<int> modes;
    std::vector<bool> busy;
    bool shared = false;
    int resyncs = 0;

    // PostSlaveMode comes back to this object through Post, so a mode change shows in modes and as
    // a frame in posted. 0 asks for boot mode, 1 for normal mode.
    int SetSlaveMode(int slave, int mode) override
    {
        modes.push_back(mode);
        return access::PostSlaveMode(*this, slave, mode);
    }
    void SetLocalNetBusy(bool b) override { busy.push_back(b); }
    bool SharedLink() override { return shared; }
    int SendResyncFrame(int) override { return ++resyncs, 0; }

    const RvxDatabase &LockDatabase() override { return LoaderDb(); }
    void UnlockDatabase() override {}
    int SyncRequest(int, const ControllerFrame &f, int, uint8_t *answer) override
    {
        requested.push_back(ToHex(f.b, f.Size()));
        const uint32_t a = frame::GetAddress24(f.b + 4);
        uint32_t value = 0;
        uint8_t status = 0;
        int r = 0;
        // The address is looked up as a variable only for the plain read code; the alternate code
        // goes to ReadLong even if its 24 bits match a variable, as they belong to another space.
        if (f.Code() == frame::kCodeRead32 || f.Code() == frame::kCodeRead32Alt) {
            auto it = index_.find(a);
            r = (it != index_.end() && f.Code() == frame::kCodeRead32) ? s_.ReadSysVar(it->second, &value, &status)
                                                                      : s_.ReadLong(a, &value, &status);
            if (r)
                return r;
            Answer(answer, status, 4);
            frame::PutValue32(answer + 3, value);
        } else if (f.Code() == frame::kCodeWrite32Answered) {
            value = frame::GetValue32(f.b + 7);
            auto it = index_.find(a);
            r = it != index_.end() ? s_.WriteSysVar(it->second, value, &status)
                                   : s_.WriteVarByName("fl_com", int32_t(value));
            if (r)
                return r;
            Answer(answer, s_.Status(), 1);
            answer[3] = 0;
        } else {
            return 999;
        }
        frame::FrameChecksum(answer);
        return 0;
    }
    int Post(int, const ControllerFrame &f) override
    {
        posted.push_back(ToHex(f.b, f.Size()));
        const uint32_t a = frame::GetAddress24(f.b + 4);
        if (f.Code() == frame::kCodeFlash || f.Code() == frame::kCodeFlashBoot) {
            std::vector<uint16_t> words;
            // The data lies between byte 7 and the checksum at L(): a length of 0x13 = 19 gives
            // bytes 7 to 18, six words.
            for (int i = 7; i + 1 < f.L(); i += 2)
                words.push_back(frame::GetValue16(f.b + i));
            return s_.SendFlashWords(a, words.data(), int(words.size()), f.Code() == frame::kCodeFlashBoot);
        }
        if (f.Code() != frame::kCodeWrite32)
            return 999;
        const uint32_t value = frame::GetValue32(f.b + 7);
        auto it = index_.find(a);
        if (it == index_.end())
            return 999;
        // A 1 to either of these two variables is a mode change for the fake slave and has to be
        // caught before the general write.
        if (it->second == kSvSwReset && value == 1)
            return s_.SetSlaveMode(0);
        if (it->second == kSvComReboot && value == 1)
            return s_.SetSlaveMode(1);
        return s_.PostSysVar(it->second, value);
    }
    std::map<int, ControllerFrame> slots;
    int QueueBlock(int, int slot, const ControllerFrame &f, int) override
    {
        requested.push_back(ToHex(f.b, f.Size()));
        // The frame is kept as a copy until AwaitBlock asks for the same slot; the read itself
        // happens there.
        slots[slot] = f;
        return 0;
    }
    int AwaitBlock(int slot, uint8_t *answer) override
    {
        const ControllerFrame &f = slots[slot];
        const uint32_t a = frame::GetAddress24(f.b + 4);
        // Byte 7 is the length in bytes; one byte gives at most 255 / 4 = 63 elements, within the
        // 64 of e.
        const int n = f.b[7] / 4;
        uint32_t e[64];
        if (int r = s_.ReadElements(a, e, n))
            return r;
        Answer(answer, s_.Status(), 4 * n);
        // Flash is in the special space: plain little-endian words.
        for (int i = 0; i < n; ++i)
            frame::PutLE32(answer + 3 + 4 * i, e[i]);
        frame::FrameChecksum(answer);
        return 0;
    }
    void LockArrays() override {}
    void UnlockArrays() override {}
    void LockCalls() override {}
    void UnlockCalls() override {}
    void RetryPause() override {}
    int RetryCount() override { return 1; }
    int StoredError(int) override { return 0; }
    void StoreError(int, int) override {}
    void QueueProbe(int) override {}
    bool FastLink(int) override { return false; }
    bool Rs485() override { return false; }

private:
    // Fills only the first three bytes. The length counts these and the data but not the checksum,
    // so callers put the data in from byte 3 and add the checksum last.
    static void Answer(uint8_t *answer, uint8_t status, int data)
    {
        answer[0] = 0xAA;
        answer[1] = uint8_t(3 + data);
        answer[2] = status;
    }
    FakeBootSlave &s_;
    int slave_;
    std::map<uint32_t, int> index_;
};

// The step of 77 keeps all words different for the 400 used here (the last is 35383, no wrap), so
// a shifted or repeated frame shows. Checksum and size are taken from the words, so the image
// agrees with its attributes.
ProgramImage Image(int words)
{
    ProgramImage image;
    for (int i = 0; i < words; ++i)
        image.words.push_back(uint16_t(0x1234 + 77 * i));
    image.attrs.checksum = ImageChecksum(image.words.data(), image.words.size());
    image.attrs.size = words;
    std::strcpy(image.attrs.name, "dsp0");
    return image;
}

}  // namespace

TEST(AccessLoaderLink, LoadOverFramesOfTheWire)
{
    ASSERT_EQ(LoaderDb().CoreType(0), 0);
    ASSERT_EQ(LoaderDb().CoreType(1), 10);
    FakeBootSlave s(0);
    // Starts in normal mode, so that GoToBootMode has to send the reset and wait.
    s.boot = false;
    s.bootDelayMs = 30;
    FrameSlave wire(s, 0);
    AccessLoaderLink link(wire, wire, 0);
    LoaderEngine e(link, s, link.CoreType());

    ASSERT_EQ(e.GoToBootMode(), 0);
    // Length 0x0B = 11 bytes before the checksum, slave 0, code 03, address 00030F, then the value
    // 1 with its high word first and each word low byte first. The last byte is the low byte of
    // the sum of the others: 0xCB.
    EXPECT_EQ(wire.posted.at(0), "AA 0B 00 03 00 03 0F 00 00 01 00 CB");   // sw_reset := 1

    const ProgramImage image = Image(400);
    FlashWrite w;
    w.address = 0x420000;
    w.words = image.words.data();
    w.count = 400;
    w.pageName = "page4";
    w.end = 0x427F00;
    ASSERT_EQ(e.WriteFlash(w), 0);
    // The guard value to comclrpage, then the first words.
    EXPECT_EQ(wire.posted.at(1), "AA 0B 00 03 00 03 0B EA C1 5A 5A 25");
    // 26 characters are nine bytes: the header with address 420000 and the first word, 0x1234, low
    // byte first.
    EXPECT_EQ(wire.posted.at(2).substr(0, 26), "AA 13 00 05 42 00 00 34 12");
    // The Local Net terminal was busy while the page was cleared.
    EXPECT_EQ(wire.busy, (std::vector<bool>{true, false}));
    ASSERT_EQ(e.WriteAttributeBlock(0x427F00, image.attrs), 0);
    // With other programs on the line, the unanswered checksum start of an
    // old core is followed by a re-synchronisation.
    wire.shared = true;
    EXPECT_EQ(e.VerifyChecksum(1, 0x427F00, {}, image.attrs.checksum, 400), 1);
    EXPECT_EQ(wire.resyncs, 1);
    EXPECT_EQ(e.Compare(image, 0x420000, 0x427F00, "MDP", false, false, true), kCompareEqual);
    // Reads the fake's flash cells directly, so the result does not rest on Compare, which goes
    // through the same link.
    for (int i = 0; i < 400; ++i)
        ASSERT_EQ(s.Cell(0x420000 + uint32_t(i)), image.words[size_t(i)]);

    // Back to normal mode: 1 to comreboot.
    EXPECT_EQ(link.SetSlaveMode(1), 0);
    EXPECT_EQ(wire.posted.back(), "AA 0B 00 03 00 03 0C 00 00 01 00 C8");
    EXPECT_FALSE(s.boot);
    EXPECT_EQ(wire.modes, (std::vector<int>{0, 1}));

    // A slave number outside 0..31 reaches nothing.
    AccessLoaderLink bad(wire, wire, 32);
    uint32_t v = 0;
    uint8_t st = 0;
    EXPECT_EQ(bad.ReadSysVar(kSvBootSt, &v, &st), 31);
}

TEST(AccessLoaderLink, NewCoreInTheAlternateSpace)
{
    FakeBootSlave s(10);
    FrameSlave wire(s, 1);
    AccessLoaderLink link(wire, wire, 1);
    LoaderEngine e(link, s, link.CoreType());
    std::string text;
    // The temporary unprotect spans both the words and the attribute block and is removed only
    // after them.
    ASSERT_EQ(e.UnprotectTemporary(&text), 0) << text;
    const ProgramImage image = Image(100);
    FlashWrite w;
    // The address needs 25 bits and a frame carries 24, so the space has to travel in the frame
    // code; the check at the end looks for it.
    w.address = 0x1038000;
    w.words = image.words.data();
    w.count = 100;
    w.pageName = "page7";
    w.end = 0x103FF00;
    ASSERT_EQ(e.WriteFlash(w), 0);
    EXPECT_EQ(e.WordsPerFrameNow(), 6);
    ASSERT_EQ(e.WriteAttributeBlock(0x103FF00, image.attrs), 0);
    ASSERT_EQ(e.RemoveTemporaryUnprotect(&text), 0) << text;
    EXPECT_EQ(e.VerifyChecksum(-1, 0, {}, image.attrs.checksum, 100), 1);
    EXPECT_EQ(e.Compare(image, 0x1038000, 0x103FF00, "MDP", false, false, true), kCompareEqual);
    // Block reads of the alternate space use code 13.
    bool alt = false;
    // Single reads are recorded in the same list, so one matching frame is enough: length 08,
    // slave 01, code 0D.
    for (const std::string &r : wire.requested)
        alt = alt || r.compare(0, 12, "AA 08 01 0D ") == 0;
    EXPECT_TRUE(alt);
}
