// The master against a chain of simulated slaves, with the poll running in
// a thread of its own as the reader runs it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tavi/core/medium/ecat/ecat_master.h"
#include "tests/unit/common/wait_until.h"
#include "tests/unit/ecat/ecat_chain.h"
#include "tests/unit/link/fake_clock.h"

using namespace tavi::ecat;
using ecat_test::ChainIo;
using ecat_test::SlaveChain;
using ecat_test::SlaveModel;
using test_wait::WaitUntil;

namespace {

struct Line {
    uint32_t colour;
    std::string text;
    bool highlight;
};

// Keeps what the master prints for later checks. Print may run on the poll thread while a test
// searches, hence the lock. Lines hands out a copy, so Find walks it without holding the lock.
class RecordingTerminal : public EcatTerminal {
public:
    void Print(uint32_t colour, const char *text, bool highlight) override
    {
        std::lock_guard<std::mutex> g(lock_);
        lines_.push_back({colour, text, highlight});
    }
    std::vector<Line> Lines()
    {
        std::lock_guard<std::mutex> g(lock_);
        return lines_;
    }
    // The first line that starts with prefix (colour -1: none).
    Line Find(const std::string &prefix)
    {
        for (const Line &l : Lines())
            if (l.text.compare(0, prefix.size(), prefix) == 0)
                return l;
        // The colour marks "not found" and Has tests for it, so a line printed in this very colour
        // would count as missing.
        return {0xFFFFFFFFu, "", false};
    }
    bool Has(const std::string &text) { return Find(text).colour != 0xFFFFFFFFu; }
    void Clear()
    {
        std::lock_guard<std::mutex> g(lock_);
        lines_.clear();
    }

private:
    std::mutex lock_;
    std::vector<Line> lines_;
};

// A controller frame: start byte, L, slave, payload, 8-bit sum.
std::vector<uint8_t> ControllerFrame(int slave, const std::vector<uint8_t> &payload)
{
    // L counts the whole frame less one byte. Payload {9} for slave 1 gives AA 04 01 09 and the
    // sum B8, five bytes with L = 4. A payload above 252 bytes would not fit L.
    std::vector<uint8_t> f = {0xAA, static_cast<uint8_t>(payload.size() + 3), static_cast<uint8_t>(slave)};
    f.insert(f.end(), payload.begin(), payload.end());
    uint8_t sum = 0;
    for (uint8_t b : f)
        sum = static_cast<uint8_t>(sum + b);
    f.push_back(sum);
    return f;
}

std::vector<Datagram> DatagramsOf(const std::vector<uint8_t> &frame)
{
    Datagram d[kMaxRecords];
    const int n = ParseDatagrams(frame.data(), frame.size(), d);
    // A negative count from the parser becomes an empty list, so callers need to test for
    // emptiness alone.
    return std::vector<Datagram>(d, d + std::max(n, 0));
}

// The frames sent whose first datagram has this index.
std::vector<std::vector<uint8_t>> SentWith(ChainIo &io, uint8_t index)
{
    std::vector<std::vector<uint8_t>> out;
    for (const auto &f : io.Sent()) {
        const auto d = DatagramsOf(f);
        if (!d.empty() && d[0].index == index)
            out.push_back(f);
    }
    return out;
}

// Bench for one master on a simulated chain. A test either calls Started, or calls Make, changes
// the chain or the timing, and then runs StartPoll and the start-up itself. The poll thread takes
// the frames off the bus and files its results in delivered, which tests read through a copy.
class EcatBus : public ::testing::Test {
protected:
    // May be called again within a test, but not while a poll runs: the first assignment destroys
    // the old chain while the old io and master, built on it, still exist.
    void Make(int devices, tavi::Clock &clock = tavi::SystemClock())
    {
        chain = std::make_unique<SlaveChain>(devices);
        io = std::make_unique<ChainIo>(*chain);
        master = std::make_unique<EcatMaster>(terminal, clock);
        master->SetFrameIo(io.get());
        EcatTiming t;
        t.minAnswerWaitMs = 2000;
        master->SetTiming(t);
    }

    void StartPoll()
    {
        // Set before the thread exists, otherwise the loop could find run false and end at once.
        run = true;
        reader = std::thread([this] {
            uint8_t buffer[300];
            while (run.load()) {
                // Scan and timeout results are dropped, as they come without any traffic from a
                // slave. Other results are kept in order of arrival, errors too, so a test sees a
                // failure in its place among the frames.
                const int r = master->Poll(buffer, nullptr);
                if (r == kPollScan || r == kPollTimeout)
                    continue;
                std::lock_guard<std::mutex> g(deliveredLock);
                // A frame is buffer[1] + 1 bytes long, 256 at most, which the buffer of 300 holds.
                // Errors are stored with no bytes.
                delivered.push_back({r, std::vector<uint8_t>(buffer, buffer + (r == kPollFrame ? buffer[1] + 1 : 0))});
            }
        });
    }

    void TearDown() override
    {
        // Tests that never started a poll have nothing to join. For the others this also runs
        // after a failed ASSERT, and it must: destroying a joinable std::thread ends the process.
        if (reader.joinable()) {
            run = false;
            master->Stop();
            reader.join();
        }
    }

    // Makes the chain, runs the poll and the start-up.
    void Started(int devices)
    {
        Make(devices);
        StartPoll();
        // A failed ASSERT leaves this helper but not the test that called it, which then goes on
        // with a master that is not running.
        ASSERT_EQ(master->Start(), 0);
    }

    std::vector<std::pair<int, std::vector<uint8_t>>> Delivered()
    {
        std::lock_guard<std::mutex> g(deliveredLock);
        return delivered;
    }

    // Members are destroyed from the last to the first, so the master goes before the io and chain
    // it works on and before the terminal and clock it was built with.
    RecordingTerminal terminal;
    tavi::test::FakeClock fakeClock;   // for the masters that take it; outlives their poll
    std::unique_ptr<SlaveChain> chain;
    std::unique_ptr<ChainIo> io;
    std::unique_ptr<EcatMaster> master;
    std::thread reader;
    std::atomic<bool> run{false};
    std::mutex deliveredLock;
    std::vector<std::pair<int, std::vector<uint8_t>>> delivered;
};

TEST_F(EcatBus, DetectsThreeSlavesAndGivesStationAddresses)
{
    // Uses Make and StartPoll in place of Started, to see the addressing step alone without the
    // rest of the start-up traffic.
    Make(3);
    StartPoll();
    ASSERT_EQ(master->ConfigPhysAddr(), 0);
    EXPECT_EQ(master->SlaveCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(chain->Slave(i).Get16(kRegStation), 0x20 + i);
    // Two frames of 20 and 12 position writes, both answered.
    const auto sent = SentWith(*io, kIdxBroadcast);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(DatagramsOf(sent[0]).size(), 20u);
    const auto second = DatagramsOf(sent[1]);
    ASSERT_EQ(second.size(), 12u);
    // Position p is addressed as -p, because each device adds one as the datagram passes and the
    // one that sees 0 takes it. The last datagram is number 20 + 11 = 31, so it goes to -31 and
    // carries station address 0x3F. Writes go to all 32 positions, though three have a slave.
    EXPECT_EQ(second[11].Adp(), static_cast<uint16_t>(-31));
    EXPECT_EQ(second[11].data[0], 0x20 + 31);
    EXPECT_TRUE(terminal.Has("Found 3 slaves,   try=1, expectedNumSend=2"));
}

TEST_F(EcatBus, AddressesOnlyThirtyTwoOfThirtyThreeDevices)
{
    Make(33);
    StartPoll();
    ASSERT_EQ(master->ConfigPhysAddr(), 0);
    EXPECT_EQ(master->SlaveCount(), 32);
    EXPECT_EQ(chain->Slave(31).Get16(kRegStation), 0x20 + 31);
    // The last device is at position 32, one past the highest position written, so its station
    // register keeps 0.
    EXPECT_EQ(chain->Slave(32).Get16(kRegStation), 0);
}

TEST_F(EcatBus, BroadcastAnsweredByTwoOfThreeFails)
{
    Make(3);
    StartPoll();
    ASSERT_EQ(master->ConfigPhysAddr(), 0);
    // Set after the addressing, so the master already counts three slaves when one of them stops
    // answering broadcasts.
    io->With([](SlaveChain &c) { c.Slave(1).ignoresBroadcast = true; });
    const uint8_t v = 0x78;
    EXPECT_EQ(master->WriteBroadcast(kRegAlControl, &v, 1, 2), 1);
    const Line l = terminal.Find("Erorr write broadcast");
    EXPECT_EQ(l.text, "Erorr write broadcast: wc=2 while numslaves=3. (address =0120, len=1)");
    EXPECT_EQ(l.colour, kColourError);
    // The error does not undo the write: the slaves that took part keep the new value.
    EXPECT_EQ(chain->Slave(0).mem[kRegAlControl], 0x78);

    io->With([](SlaveChain &c) { c.deaf = true; });
    terminal.Clear();
    EcatTiming quick;
    // Replaces the two-second minimum wait from Make with the default timing, because on a deaf
    // chain the wait for an answer has to run out.
    master->SetTiming(quick);
    EXPECT_EQ(master->WriteBroadcast(kRegAlControl, &v, 1, 2), 1);
    EXPECT_TRUE(terminal.Has("No response for write broadcast to address =0120, len=1"));
    io->failSends = true;
    // A send that fails gives -1, while silence and a wrong working counter both give 1 and differ
    // just in the printed text.
    EXPECT_EQ(master->WriteBroadcast(kRegAlControl, &v, 1, 2), -1);
    EXPECT_TRUE(terminal.Has("SetBuf: simulated send failure"));
}

TEST_F(EcatBus, StartUpPreparesSyncManagersInformationAndClocks)
{
    Started(3);
    EXPECT_EQ(master->PauseState(), kRunning);
    EXPECT_FALSE(master->ErrorFlag());
    const uint8_t sm[16] = {0xE0, 0x17, 0x02, 0x00, 0x20, 0x00, 0x01, 0x00,
                            0xF0, 0x17, 0x02, 0x00, 0x24, 0x00, 0x01, 0x00};
    for (int i = 0; i < 3; ++i) {
        const ecat_test::SlaveModel &s = chain->Slave(i);
        EXPECT_EQ(std::memcmp(s.mem + kRegSyncManagers, sm, 16), 0) << i;
        EXPECT_EQ(s.Get16(kRegInPointer), 0x1C00) << i;
        EXPECT_EQ(s.mem[kRegAlControl], 0x77) << i;
        // The delay grows by one hop per slave; the offset is minus the
        // local receive time.
        EXPECT_EQ(master->ClockDelay(i), static_cast<int32_t>(i * ecat_test::kHopNs)) << i;
        EXPECT_EQ(s.Get32(kRegSystemTimeDelay), i * ecat_test::kHopNs) << i;
        // The subtraction wraps in 64 bits, so offset plus local receive time is 0 in every slave:
        // clocks with different local times agree on the same system time.
        EXPECT_EQ(s.Get64(kRegSystemTimeOffset), 0 - s.Get64(kRegLocalReceiveTime)) << i;
        const EcatSlaveInfo info = master->Info(i);
        EXPECT_EQ(std::string(info.names), "SLAVE" + std::to_string(i)) << i;
        EXPECT_EQ(info.status, 0x100 + i);
        EXPECT_TRUE(master->IsSlaveAlive(i));
    }
    EXPECT_FALSE(master->IsSlaveAlive(3));
    int drift = 0;
    // Counts the frames that spread the clock. FRMW reads the register at the addressed slave,
    // here station 0x20, and writes that value into the slaves behind it. Frames with more than
    // one datagram are left out of the 200.
    for (const auto &f : SentWith(*io, kIdxDrift)) {
        const auto d = DatagramsOf(f);
        if (d.size() == 1 && d[0].command == kFRMW && d[0].Adp() == 0x20 && d[0].Ado() == kRegSystemTime)
            ++drift;
    }
    EXPECT_EQ(drift, 200);
}

// Each scan answer keeps what answered at each position; scans nobody
// answers leave no slave.
TEST_F(EcatBus, ScansKeepTheSlaveSetOnTheBus)
{
    Started(3);
    EcatSlaveInfo found[kMaxSlaves];
    // Scans run from the poll, so their result appears some time after Start has returned and has
    // to be waited for.
    ASSERT_TRUE(test_wait::WaitUntil([&] { return master->ScanResult(found) == 3; }));
    for (int p = 0; p < 3; ++p) {
        EXPECT_EQ(std::string(found[p].names), "SLAVE" + std::to_string(p)) << p;
        // names holds two strings: one from byte 0 and a second from byte 12.
        EXPECT_EQ(std::string(found[p].names + 12), "SIM" + std::to_string(p)) << p;
        EXPECT_EQ(found[p].status, 0x100 + p);
        EXPECT_EQ(found[p].alive, 1);
    }
    // The table has kMaxSlaves entries, and those past the last slave are marked not alive.
    EXPECT_EQ(found[3].alive, 0);
    io->With([](ecat_test::SlaveChain &c) { c.deaf = true; });
    ASSERT_TRUE(test_wait::WaitUntil([&] { return master->ScanResult(found) == 0; }));
    EXPECT_EQ(found[0].alive, 0);
}

// Each scan renews the status blocks of the information table: a slave that
// enters its boot loader shows it in its status word, and one that no
// longer answers the scan loses its block.
TEST_F(EcatBus, ScansRenewTheStatusBlocksOfTheSlaves)
{
    Started(3);
    // Waits until the last slave's block is there, so a later change cannot be mistaken for the
    // first filling of the table.
    ASSERT_TRUE(WaitUntil([&] { return master->Info(2).status == 0x102; }));
    io->With([](SlaveChain &c) {
        SlaveModel &s = c.Slave(1);
        // The status word is bytes 24 and 25 of the information block. The block is changed first
        // and then copied to the register memory, which is where a scan reads it.
        PutLe(s.info + 24, kInfoBootBit | 0x101, 2);
        std::memcpy(s.mem + kRegInfo, s.info, sizeof s.info);
    });
    ASSERT_TRUE(WaitUntil([&] { return master->Info(1).InBoot(); }));
    EXPECT_EQ(master->Info(1).status, kInfoBootBit | 0x101);
    EXPECT_EQ(std::string(master->Info(1).names), "SLAVE1");
    EXPECT_FALSE(master->Info(0).InBoot());

    // The loop closed behind slave 1: slave 2 answers no scan.
    io->With([](SlaveChain &c) { c.Slave(1).mem[kRegLoopControl] = 12; });
    // The count falls to 2 because slaves 0 and 1 still answer. Once it has, the block of slave 2
    // must be empty, while slave 1 keeps the boot bit it showed before.
    ASSERT_TRUE(WaitUntil([&] {
        EcatSlaveInfo found[kMaxSlaves];
        return master->ScanResult(found) == 2;
    }));
    const EcatSlaveInfo gone = master->Info(2);
    EXPECT_EQ(gone.status, 0);
    EXPECT_EQ(std::string(gone.names), "");
    EXPECT_TRUE(master->Info(1).InBoot());
}

TEST_F(EcatBus, StartUpFailures)
{
    // ready is what the io reports about itself and deaf silences the chain. The first two cases
    // fail before the bus matters, the third because nobody answers.
    struct Case {
        const char *what;
        int devices;
        int ready;
        bool deaf;
        int result;
        const char *line;
    };
    const Case cases[] = {
        {"no library", 3, -1, false, kStartNotReady, "No valid 'wpcap.dll'"},
        {"no adapter", 3, -2, false, kStartNotReady, "No valid network device"},
        {"no slaves", 3, 0, true, -2, "No slaves detected"},
    };
    for (const Case &c : cases) {
        // Each case gets a new chain, io and master, so nothing carries over from the case before.
        // No case starts a poll, which is what permits the repeated Make.
        Make(c.devices);
        io->ready = c.ready;
        chain->deaf = c.deaf;
        terminal.Clear();
        EXPECT_EQ(master->Start(), c.result) << c.what;
        EXPECT_TRUE(terminal.Has(c.line)) << c.what;
        EXPECT_NE(master->PauseState(), kRunning) << c.what;
    }
}

// The poll acknowledges a pause on every pass, also while frames keep
// coming, so that the start-up does not wait for a quiet bus.
TEST_F(EcatBus, StartUpPausesAPollThatKeepsReceiving)
{
    Make(3);
    // Set before the poll starts, so that its first pass already finds frames waiting.
    io->flood = true;
    StartPoll();
    EXPECT_EQ(master->Start(), 0);
    EXPECT_EQ(master->SlaveCount(), 3);
}

TEST_F(EcatBus, PollSendsOneRoundOfPointerReadsAtATime)
{
    Started(2);
    io->With([](SlaveChain &c) { c.deaf = true; });  // nothing comes back: only the exchange timer sends again
    // Needed by the tests that look at the poll's own reads, here the pointer reads and in
    // ExchangeReadsAcrossTheOutRingWrap the ring reads. Tests of writes do without it.
    io->recordStream = true;
    io->ClearSent();
    const auto begin = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitUntil([&] { return SentWith(*io, kIdxPointerRead).size() >= 3; }));
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
    // Without answers a round goes out per 10 ms at most, not one per pass.
    const auto a = SentWith(*io, kIdxPointerRead);
    // After 35 ms, for example, at most 3 + 2 = 5 rounds are accepted. The two extra cover the
    // round sent at the start and one that goes out between taking the time and copying the list.
    EXPECT_LE(a.size(), static_cast<std::size_t>(elapsed.count() / 10 + 2));
    for (const auto &f : a) {
        const auto d = DatagramsOf(f);
        if (!d.empty() && d[0].index == kIdxPointerRead) {
            // One frame asks both slaves for their out pointer, one datagram each.
            ASSERT_EQ(d.size(), 2u);
            EXPECT_EQ(d[1].Ado(), kRegOutPointer);
        }
    }
}

TEST_F(EcatBus, StreamWriteWrapsTheInRing)
{
    Started(3);
    // 1015 filler bytes (zeros, which the slave skips) bring slave 1's
    // in-ring write offset to 1015.
    const std::vector<uint8_t> zeros(203, 0);
    // Five writes of 203 bytes stop nine bytes short of the end of the 1024-byte ring.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(master->SendStream(zeros.data(), zeros.size(), 1), 0);
    // They bring no answer: their room comes back with time.
    ASSERT_TRUE(WaitUntil([&] { return master->InRingHeld(1) == 0; }));
    // Cleared after the filler, so the list holds the one frame under test.
    io->ClearSent();
    std::vector<uint8_t> bytes(20);
    for (int i = 0; i < 20; ++i)
        bytes[i] = static_cast<uint8_t>(i + 1);
    ASSERT_EQ(master->SendStream(bytes.data(), bytes.size(), 1), 0);
    const auto writes = SentWith(*io, kIdxStreamWrite);
    ASSERT_EQ(writes.size(), 1u);
    const auto d = DatagramsOf(writes[0]);
    // The 20 bytes split at the end of the ring: 9 at offsets 1015 to 1023, then 11 from offset 0.
    // The in pointer comes as the third datagram, and a slave handles datagrams in order, so the
    // data is in place before the pointer announces it.
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[0].Adp(), 0x21);
    EXPECT_EQ(d[0].Ado(), 0x1C00 + 1015);
    EXPECT_EQ(d[0].length, 9);
    EXPECT_EQ(d[1].Ado(), 0x1C00);
    EXPECT_EQ(d[1].length, 11);
    // The bytes count from 1, so the second part must begin with the tenth, value 10.
    EXPECT_EQ(d[1].data[0], 10);
    EXPECT_EQ(d[2].Ado(), kRegInPointer);
    // The new pointer is 0x1C00 + 11 = 0x1C0B, low byte first.
    EXPECT_EQ(d[2].data[0] | d[2].data[1] << 8, 0x1C00 + 11);
    EXPECT_EQ(master->LinkOf(1).writeOffset, 11);

    // Refused: a slave outside the bus, nothing to send.
    EXPECT_EQ(master->SendStream(bytes.data(), bytes.size(), 3), kStreamRefused);
    EXPECT_EQ(master->SendStream(bytes.data(), 0, 0), kStreamRefused);
}

// The master never writes a slave's in-ring past what the slave may still
// have to read: a write that does not fit is refused, counted and reported,
// and goes out once the slave's answers (or, for frames without answer, the
// time) gave the room back. Nothing the slave had to read is overwritten.
TEST_F(EcatBus, InRingBudgetRefusesWhatWouldOverwrite)
{
    // With the fake clock no room comes back through time until the test advances it, so until
    // then any room regained must come from answers.
    Make(2, fakeClock);
    // Byte 3 is the first payload byte and serves as a tag. The answer repeats it, which lets the
    // test see which requests were answered and in what order.
    chain->answer = [](int slave, const std::vector<uint8_t> &request) {
        if (request[3] == 0xEE)
            return std::vector<uint8_t>();   // a frame without answer
        return ControllerFrame(slave, {request[3], 0x5A});
    };
    StartPoll();
    ASSERT_EQ(master->Start(), 0);
    const auto request = [](uint8_t tag) { return ControllerFrame(1, std::vector<uint8_t>(200, tag)); };
    const auto send = [&](const std::vector<uint8_t> &f) { return master->SendStream(f.data(), f.size(), 1); };
    const auto answered = [&] {
        std::vector<uint8_t> tags;
        for (const auto &d : Delivered())
            if (d.first == kPollFrame)
                tags.push_back(d.second[3]);
        return tags;
    };

    // The slave's firmware stalls: five frames of 204 bytes fill its ring.
    io->With([](SlaveChain &c) { c.Slave(1).holdsInRing = true; });
    // Collects the five accepted frames as they must lie in the ring, to compare with the slave's
    // memory after the refusal.
    std::vector<uint8_t> written;
    for (uint8_t tag = 1; tag <= 5; ++tag) {
        ASSERT_EQ(send(request(tag)), 0) << int(tag);
        const auto f = request(tag);
        written.insert(written.end(), f.begin(), f.end());
    }
    EXPECT_EQ(master->InRingHeld(1), 1020);
    // 1020 bytes are held, so 4 of 1024 are free and the next 204 would run over the start of
    // frame 1.
    EXPECT_EQ(send(request(6)), kStreamRingFull);
    EXPECT_EQ(master->InRingOverruns(1), 1);
    const Line refused = terminal.Find("In-ring of slave 1 full");
    EXPECT_EQ(refused.colour, kColourError);
    EXPECT_EQ(refused.text, "In-ring of slave 1 full: 1020 bytes not taken yet, 204 bytes refused");
    // Room is counted per slave, so the full ring of slave 1 must not stop slave 0. The tag 0xEE
    // keeps this frame from adding an answer to the list checked below.
    const auto other = ControllerFrame(0, {0xEE});
    EXPECT_EQ(master->SendStream(other.data(), other.size(), 0), 0) << "another slave's ring has room";
    // The slave's memory must still hold frames 1 to 5 byte for byte, which shows that the refused
    // write did not touch the ring.
    io->With([&](SlaveChain &c) {
        EXPECT_EQ(std::vector<uint8_t>(c.Slave(1).mem + kRegInRing, c.Slave(1).mem + kRegInRing + 1020), written);
    });

    // The slave takes its ring and answers: the room is back without the
    // clock moving, and the refused frame goes out.
    io->With([](SlaveChain &c) { c.Release(1); });
    ASSERT_TRUE(WaitUntil([&] { return answered().size() == 5; }));
    EXPECT_EQ(master->InRingHeld(1), 0);
    // Frame 6 starts at offset 1020, so it also crosses the wrap: 4 bytes at the end of the ring
    // and 200 from its start.
    ASSERT_EQ(send(request(6)), 0);
    ASSERT_TRUE(WaitUntil([&] { return answered().size() == 6; }));
    EXPECT_EQ(answered(), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));

    // Frames without answer hold their room only for a while.
    io->With([](SlaveChain &c) { c.Slave(1).holdsInRing = true; });
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(send(request(0xEE)), 0) << i;
    EXPECT_EQ(send(request(0xEE)), kStreamRingFull);
    // One millisecond past the drain time, since these five frames will never be answered and
    // nothing else frees their 1020 bytes.
    fakeClock.Advance(kInRingDrainMs + 1);
    EXPECT_EQ(master->InRingHeld(1), 0);
    EXPECT_EQ(send(request(0xEE)), 0);
    // The count runs on through the whole test: one refusal for tag 6 and one for the sixth frame
    // without answer.
    EXPECT_EQ(master->InRingOverruns(1), 2);
}

// Frames of many lengths go out and come back through both rings of every
// slave, across their wraps, whole and in order.
TEST_F(EcatBus, StreamCarriesFramesAcrossRingWraps)
{
    Make(3);
    chain->answer = [](int slave, const std::vector<uint8_t> &request) {
        // Takes the payload without the three header bytes and the sum, then adds one byte.
        // Answers are thus one byte longer than requests, so the two rings wrap at different
        // places.
        std::vector<uint8_t> payload(request.begin() + 3, request.end() - 1);
        payload.push_back(0x5A);
        return ControllerFrame(slave, payload);
    };
    StartPoll();
    ASSERT_EQ(master->Start(), 0);
    std::vector<std::vector<uint8_t>> expected[3];
    int sent = 0;
    for (int k = 0; k < 90; ++k) {
        const int slave = k % 3;
        // Payloads run from 5 to 204 bytes. For k = 6 it is 5 + 222 % 200 = 27 bytes, a frame of
        // 31.
        std::vector<uint8_t> payload(static_cast<std::size_t>(5 + (k * 37) % 200));
        // The pattern shifts by one with every frame, so bytes lost, repeated or taken from a
        // neighbouring frame do not match.
        for (std::size_t j = 0; j < payload.size(); ++j)
            payload[j] = static_cast<uint8_t>(k + j + 1);
        ASSERT_EQ(master->SendStream(ControllerFrame(slave, payload).data(), payload.size() + 4, slave), 0);
        payload.push_back(0x5A);
        expected[slave].push_back(ControllerFrame(slave, payload));
        // At most two answers are missing when the next frame goes out. That makes three frames of
        // at most 208 bytes under way, 624 in all, against a ring of 1024.
        ++sent;
        // Keep what is in flight well below a ring.
        ASSERT_TRUE(WaitUntil([&] { return static_cast<int>(Delivered().size()) >= sent - 2; })) << k;
    }
    ASSERT_TRUE(WaitUntil([&] { return static_cast<int>(Delivered().size()) >= sent; }));
    std::vector<std::vector<uint8_t>> got[3];
    for (const auto &d : Delivered()) {
        ASSERT_EQ(d.first, kPollFrame);
        // The slave number is the low five bits of byte 2, enough for 0 to 31. Frames are sorted
        // by slave before comparing because the order is fixed within one slave's stream but not
        // between slaves.
        got[d.second[2] & 0x1F].push_back(d.second);
    }
    for (int s = 0; s < 3; ++s)
        EXPECT_EQ(got[s], expected[s]) << s;
    EXPECT_GT(chain->Slave(0).outWrite + 0, 0);
}

// What a slave publishes is checked before it reaches the reader.
TEST_F(EcatBus, DeliveryOfPublishedBytes)
{
    struct Case {
        const char *what;
        std::vector<uint8_t> published;
        std::vector<int> results;
    };
    std::vector<uint8_t> zerosFirst = {0, 0, 0};
    const auto good = ControllerFrame(1, {0x12, 0x34, 0x56});
    zerosFirst.insert(zerosFirst.end(), good.begin(), good.end());
    // The good frame ends in 4D, the low byte of 0x14D. Flipping its lowest bit gives 4C and
    // leaves the rest valid, so the sum is the one thing that can be rejected.
    auto badSum = good;
    badSum.back() ^= 1;
    // The frame with another slave's number has a correct sum, so the number alone decides. The
    // partial one carries L = 7 and so promises eight bytes, of which four come.
    const Case cases[] = {
        {"zeros before the start byte", zerosFirst, {kPollFrame}},
        {"another slave's number", ControllerFrame(2, {1, 2}), {kPollWrongSlave}},
        {"wrong sum", badSum, {kPollChecksum}},
        {"part of a frame", {0xAA, 0x07, 0x01, 0x00}, {kPollPartial}},
    };
    Started(3);
    for (const Case &c : cases) {
        {
            std::lock_guard<std::mutex> g(deliveredLock);
            delivered.clear();
        }
        io->With([&](SlaveChain &chain) {
            chain.answer = [&](int slave, const std::vector<uint8_t> &) { return c.published; };
        });
        // The content does not matter: the request is there to make slave 1 publish the bytes of
        // the case.
        const auto request = ControllerFrame(1, {9});
        ASSERT_EQ(master->SendStream(request.data(), request.size(), 1), 0);
        ASSERT_TRUE(WaitUntil([&] { return !Delivered().empty(); })) << c.what;
        EXPECT_EQ(Delivered()[0].first, c.results[0]) << c.what;
        if (c.results[0] == kPollFrame) {
            // Compared with the frame without its three leading zeros, which must not reach the
            // reader.
            EXPECT_EQ(Delivered()[0].second, good) << c.what;
        }
        // A partial frame stays; later cases start on a fresh stream.
        master->Stop();
        run = false;
        reader.join();
        master->Resume();
        master->ResetStreams(0, 3);
        StartPoll();
    }
}

TEST_F(EcatBus, ExchangeReadsAcrossTheOutRingWrap)
{
    Started(2);
    // The slave's out-ring write position and the master's read offset at
    // 1020, then 9 new bytes.
    io->With([](SlaveChain &c) { c.Publish(0, std::vector<uint8_t>(1020, 0)); });
    ASSERT_TRUE(WaitUntil([&] { return master->LinkOf(0).readOffset == 1020; }));
    io->recordStream = true;
    io->ClearSent();
    const auto frame = ControllerFrame(0, {1, 2, 3, 4, 5});
    io->With([&](SlaveChain &c) { c.Publish(0, frame); });
    ASSERT_TRUE(WaitUntil([&] { return !Delivered().empty(); }));
    EXPECT_EQ(Delivered()[0].second, frame);
    bool seen = false;
    const auto sent = io->Sent();
    for (const auto &f : sent) {
        const auto d = DatagramsOf(f);
        // Looks for the first ring read of slave 0 that has another datagram after it. The nine
        // new bytes must be asked for in one frame as two reads: 4 at offsets 1020 to 1023 and 5
        // from offset 0.
        for (std::size_t i = 0; i + 1 < d.size() && !seen; ++i)
            if (d[i].index == kIdxRingRead && d[i].Adp() == 0x20) {
                EXPECT_EQ(d[i].Ado(), 0x1800 + 1020);
                EXPECT_EQ(d[i].length, 4);
                EXPECT_EQ(d[i + 1].Ado(), 0x1800);
                EXPECT_EQ(d[i + 1].length, 5);
                seen = true;
            }
    }
    // Without this check the test would pass when no such pair was sent at all.
    EXPECT_TRUE(seen);
}

TEST_F(EcatBus, EepromRoundTripAndCompare)
{
    Started(3);
    struct Case {
        const char *what;
        std::size_t size;
    };
    // The order matters: the 37-byte image is written over the 100-byte one, so the byte behind it
    // is known beforehand.
    for (const Case &c : {Case{"even", 100}, Case{"odd", 37}}) {
        std::vector<uint8_t> image(c.size);
        for (std::size_t i = 0; i < image.size(); ++i)
            image[i] = static_cast<uint8_t>(0xC3 ^ i);
        terminal.Clear();
        master->WriteEpromImage(2, image.data(), image.size(), false);
        EXPECT_EQ(std::memcmp(chain->Slave(2).eeprom, image.data(), image.size()), 0) << c.what;
        EXPECT_TRUE(terminal.Has("Compare eprom with file ended successfully")) << c.what;
        if (c.size % 2) {
            // The EEPROM is written in 16-bit words, so an odd image needs a filler byte. Byte 37
            // held 0xE6 from the even image, so the 0xFF found here was written by this pass.
            EXPECT_EQ(chain->Slave(2).eeprom[c.size], 0xFF) << c.what;
        }
    }

    // Compare only, against a slave whose EEPROM does not take the write.
    io->With([](SlaveChain &c) { c.Slave(1).eepromLocked = true; });
    // The first byte is copied from the EEPROM so that it matches. The first difference is then
    // byte 1, the one the message has to name.
    const uint8_t image[4] = {chain->Slave(1).eeprom[0], 0x00, 0x11, 0x22};
    terminal.Clear();
    master->WriteEpromImage(1, image, sizeof image, false);
    EXPECT_EQ(terminal.Find("Compare data fail").text,
              "Compare data fail in bytte 1: eprom: " + [&] {
                  char b[8];
                  std::snprintf(b, sizeof b, "%02x", chain->Slave(1).eeprom[1]);
                  return std::string(b);
              }() + ",  file:00");

    // Reading with a dump.
    terminal.Clear();
    EXPECT_EQ(master->ReadEprom(0, 0x10, 16, true), 16);
    EXPECT_EQ(terminal.Find("eprom").text, "eprom start address=0010, read 16 bytes form 16 requested");
    // The buffer starts with the first byte read, not with address 0, hence the shift on the
    // EEPROM side.
    EXPECT_EQ(std::memcmp(master->EepromBuffer(), chain->Slave(0).eeprom + 0x10, 16), 0);
    // A request beyond the end is cut to the 2048 bytes there are, and the return value gives the
    // length actually read.
    EXPECT_EQ(master->ReadEprom(0, 0, 5000, false), 2048);
    EXPECT_EQ(std::memcmp(master->EepromBuffer(), chain->Slave(0).eeprom, 2048), 0);
}

TEST_F(EcatBus, EepromFileTooLargeIsRefusedUntouched)
{
    Started(2);
    const char *path = "ecat_eeprom_too_large.bin";
    std::FILE *f = std::fopen(path, "wb");
    ASSERT_NE(f, nullptr);
    // One byte over the EEPROM size, the smallest file that must be refused.
    const std::vector<uint8_t> big(2049, 0x11);
    std::fwrite(big.data(), 1, big.size(), f);
    // Closed before the master reads the file, as the bytes may sit in the stdio buffer until
    // then.
    std::fclose(f);
    const std::vector<uint8_t> before(chain->Slave(0).eeprom, chain->Slave(0).eeprom + 2048);
    io->ClearSent();
    master->WriteEprom(0, path, false);
    std::remove(path);
    EXPECT_TRUE(terminal.Has("File size 2049 bytes exceeds the eprom size of 2048 bytes"));
    EXPECT_EQ(std::vector<uint8_t>(chain->Slave(0).eeprom, chain->Slave(0).eeprom + 2048), before);
    // The refusal has to come before the first write goes out, as an image written in part would
    // leave the slave with a damaged EEPROM.
    EXPECT_TRUE(SentWith(*io, kIdxEepromWrite).empty());
    master->WriteEprom(0, "/nonexistent/eeprom.bin", false);
    EXPECT_TRUE(terminal.Has("Fail to open file '/nonexistent/eeprom.bin'"));
}

TEST_F(EcatBus, LinkTest)
{
    Started(5);
    EXPECT_EQ(master->TestLink(), 0);
    EXPECT_TRUE(terminal.Has("Detect 5 slaves ok"));

    // The line is cut behind slave 2. Slaves 0 to 2 pass, slave 3 is the first beyond the break
    // and is named, and slave 4 gets no line. The return value stays 0, so the result is in the
    // text.
    io->With([](SlaveChain &c) { c.breakAfter = 2; });
    terminal.Clear();
    EXPECT_EQ(master->TestLink(), 0);
    std::vector<std::string> texts;
    // The verdicts are the highlighted lines, and leaving out the others keeps progress text out
    // of the comparison.
    for (const Line &l : terminal.Lines())
        if (l.highlight)
            texts.push_back(l.text);
    const std::vector<std::string> expect = {"Seems that link is broken...", "slave 0 ok", "slave 1 ok", "slave 2 ok",
                                             "slave 3 link broken"};
    EXPECT_EQ(texts, expect);
    // The loops must be open again after the test. A loop control of 12 cuts off the slaves
    // behind, as in ScansRenewTheStatusBlocksOfTheSlaves.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(chain->Slave(i).mem[kRegLoopControl], 0) << i;
}

TEST_F(EcatBus, LoopTestCountsWhatComesBack)
{
    Make(2);
    chain->loopback = true;
    StartPoll();
    ASSERT_EQ(master->Start(), 0);
    // 20 blocks of 100 bytes make the 2000 expected in both lines.
    master->LoopTest(20, 100, 1);
    const Line sent = terminal.Find("TEST: send");
    const Line back = terminal.Find("TEST: recived");
    // The first 26 characters reach just past the byte count. What follows is not compared.
    EXPECT_EQ(sent.text.substr(0, 26), "TEST: send    2000 bytes, ");
    EXPECT_EQ(back.text.substr(0, 23), "TEST: recived 2000 byte");
    EXPECT_EQ(back.colour, kColourProgress) << back.text;
    master->LoopTest(1, 10, 7);
    // The range is half open: with two slaves 0 and 1 are valid.
    EXPECT_TRUE(terminal.Has("slave 7 out of range [0...2)"));
}

TEST_F(EcatBus, DumpsSixteenBytesALine)
{
    // Neither poll nor start-up is needed, as the dumps print bytes handed to them and use no bus.
    Make(1);
    uint8_t bytes[18];
    for (int i = 0; i < 18; ++i)
        bytes[i] = static_cast<uint8_t>(i);
    master->DumpAddressed(0x1700, bytes, sizeof bytes);
    master->DumpBytes(bytes, 3);
    const auto lines = terminal.Lines();
    ASSERT_EQ(lines.size(), 3u);
    // Eighteen bytes give a full line of 16 and a second of 2, whose address is 0x10 higher. Two
    // more spaces part the halves of a full line, and DumpBytes prints the same layout without the
    // address.
    EXPECT_EQ(lines[0].text, "00001700: 00 01 02 03 04 05 06 07   08 09 0a 0b 0c 0d 0e 0f ");
    EXPECT_EQ(lines[1].text, "00001710: 10 11 ");
    EXPECT_EQ(lines[0].colour, kColourAddressedDump);
    EXPECT_EQ(lines[2].text, "00 01 02 ");
    EXPECT_EQ(lines[2].colour, kColourDump);
}

}  // namespace
