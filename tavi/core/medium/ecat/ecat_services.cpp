// The terminal's services over the bus: EEPROM read, write and compare, the
// link test and the loopback test.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include "tavi/core/medium/ecat/ecat_master.h"

namespace tavi::ecat {

namespace {

constexpr uint32_t kEepromWaitMs = 100;
constexpr uint32_t kLinkWaitMs = 100;
constexpr uint8_t kLoopClosed = 12;
constexpr int kMaxLoopLength = 800;
// The loop test holds back while more than this many sent bytes have not come back.
constexpr long kLoopWindow = 512;

// The progress window, closed however the service ends.
class Progress {
public:
    // Keeps a reference, so the terminal has to outlive the window.
    Progress(EcatTerminal &t, const char *title, int range) : t_(t) { t_.ProgressOpen(title, range); }
    ~Progress() { t_.ProgressClose(); }
    void Step(int position) { t_.ProgressStep(position); }

private:
    EcatTerminal &t_;
};

}  // namespace

// Reads blocks of 8 bytes into eeprom_ and returns how many bytes were filled. That can exceed the
// request: a count of 10 takes two steps and returns 16. It stops at the first block that cannot
// be sent or gets no answer, so a smaller result means a failed read. Dispatch stores the data,
// hence the bus answers must be polled meanwhile.
int EcatMaster::ReadEprom(int slave, int start, int count, bool dump)
{
    {
        // Cleared before the range check, so that a refused call leaves no old fill position
        // behind.
        std::lock_guard<std::mutex> g(lock_);
        eepromFill_ = 0;
    }
    if (slave < 0 || slave >= slaveCount_.load() || start < 0 || count <= 0) {
        Print(kColourError, "slave %ld out of range [0...%ld)", long(slave), long(slaveCount_.load()));
        return 0;
    }
    // Dispatch drops a block that would run past kEepromSize, so asking for more could not
    // succeed.
    if (count > static_cast<int>(kEepromSize) - 1)
        count = kEepromSize;
    std::size_t fill = 0;
    {
        Progress progress(terminal_, "Read eprom...", count);
        for (int step = 0; step < count; step += 8) {
            uint8_t address[4];
            // The address register counts words: start 16 and step 8 give byte 24, word 12. An odd
            // start is rounded down to its word.
            PutLe(address, static_cast<uint32_t>(start + step) / 2, 4);
            const uint8_t read = 1;
            // The address has to be in place before the command that uses it.
            if (SetBuf(slave, kRegEepromAddress, address, 4, kIdxEepromRead) != 0 ||
                SetBuf(slave, kRegEepromCommand, &read, 1, kIdxEepromRead) != 0)
                break;
            SleepMs(1);
            if (GetBuf(kRegEepromData, 8, slave, slave + 1, kIdxEepromRead) != 0 || !WaitAnswer(kEepromWaitMs))
                break;
            {
                std::lock_guard<std::mutex> g(lock_);
                // Dispatch copies each block to the old eepromFill_; the position moves on only
                // here, once the wait has succeeded.
                eepromFill_ += 8;
                fill = eepromFill_;
            }
            progress.Step(static_cast<int>(fill));
        }
        // A late answer finds no wait for it.
        BeginAnswer(0, 0);
    }
    if (dump) {
        Print(fill >= static_cast<std::size_t>(count) ? kColourBlack : kColourError,
              "eprom start address=%04x, read %ld bytes form %ld requested", unsigned(start), long(fill), long(count));
        DumpBytes(eeprom_, fill);
    }
    return static_cast<int>(fill);
}

// Loads the whole file before the slave is touched, so an unreadable or oversized file changes
// nothing in the EEPROM.
void EcatMaster::WriteEprom(int slave, const char *path, bool compareOnly)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(std::fopen(path, "rb"), std::fclose);
    if (!file) {
        Print(kColourError, "Fail to open file '%s'", path);
        return;
    }
    long size = -1;
    if (std::fseek(file.get(), 0, SEEK_END) == 0)
        size = std::ftell(file.get());
    std::rewind(file.get());
    if (size < 0) {
        Print(kColourError, "Fail to read file '%s'", path);
        return;
    }
    if (size > static_cast<long>(kEepromSize)) {
        Print(kColourError, "File size %ld bytes exceeds the eprom size of %ld bytes", size, long(kEepromSize));
        return;
    }
    std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
    if (size > 0 && std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
        Print(kColourError, "Fail to read file '%s'", path);
        return;
    }
    WriteEpromImage(slave, bytes.data(), bytes.size(), compareOnly);
}

// Writes word by word unless only a compare is wanted, then reads everything back and stops at the
// first difference. A write that breaks off is not reported by itself; the read-back shows what
// the EEPROM holds.
void EcatMaster::WriteEpromImage(int slave, const uint8_t *bytes, std::size_t size, bool compareOnly)
{
    if (size > kEepromSize) {
        Print(kColourError, "File size %ld bytes exceeds the eprom size of %ld bytes", long(size), long(kEepromSize));
        return;
    }
    if (!compareOnly) {
        Progress progress(terminal_, "Write eprom...", static_cast<int>(size));
        // Five bytes make three words: i = 0, 1 and 2, the last one pairing bytes[4] with 0xFF.
        for (std::size_t i = 0; 2 * i < size; ++i) {
            // An odd last byte goes out with an erased byte beside it.
            const uint8_t word[2] = {bytes[2 * i], 2 * i + 1 < size ? bytes[2 * i + 1] : uint8_t(0xFF)};
            const uint8_t off = 0, on = 1;
            const uint8_t command[2] = {0x01, 0x02};
            uint8_t address[4];
            PutLe(address, static_cast<uint32_t>(i), 4);
            // Address and data go out before the command that stores them, with the configuration
            // register switched around the sequence.
            if (SetBuf(slave, kRegEepromConfig, &off, 1, kIdxEepromWrite) != 0 ||
                SetBuf(slave, kRegEepromAddress, address, 4, kIdxEepromWrite) != 0 ||
                SetBuf(slave, kRegEepromData, word, 2, kIdxEepromWrite) != 0 ||
                SetBuf(slave, kRegEepromControl, command, 2, kIdxEepromWrite) != 0 ||
                SetBuf(slave, kRegEepromConfig, &on, 1, kIdxEepromWrite) != 0)
                break;
            SleepMs(1);
            progress.Step(static_cast<int>(2 * i + 2));
        }
        // Reached after a break too, so the configuration register gets the same last value either
        // way.
        const uint8_t off = 0;
        SetBuf(slave, kRegEepromConfig, &off, 1, kIdxEepromWrite);
    }
    const int read = ReadEprom(slave, 0, static_cast<int>(size), false);
    // The read is rounded up to blocks of 8, so more bytes than the file has are normal and only
    // fewer are a failure.
    if (read < static_cast<int>(size)) {
        Print(kColourError, "Fail to read eprom for compare");
        return;
    }
    for (std::size_t i = 0; i < size; ++i) {
        if (eeprom_[i] != bytes[i]) {
            Print(kColourError, "Compare data fail in bytte %ld: eprom: %02x,  file:%02x", long(i), eeprom_[i],
                  bytes[i]);
            return;
        }
    }
    Print(kColourProgress, "Compare eprom with file ended successfully");
}

// Returns nonzero only when a request could not be sent; a broken link is printed and still gives
// 0.
int EcatMaster::TestLink()
{
    // The wait is set up before the request, since Dispatch drops an answer whose index nobody
    // awaits.
    BeginAnswer(kIdxLinkTest, 1);
    int r = GetBufI(kRegDlControl, 2, 0, kIdxLinkTest);
    if (r != 0)
        return r;
    if (WaitAnswer(kLinkWaitMs)) {
        std::lock_guard<std::mutex> g(lock_);
        // Each slave adds one to the position address of a passing read, so a read sent with 0
        // comes back with the number of slaves: 3 for three.
        Print(kColourDump, "Detect %ld slaves ok", long(wcSum_));
        return 0;
    }
    PrintHighlight(kColourError, "Seems that link is broken...");
    // Closes the loop at one position after another, so that the frame turns back there. An answer
    // shows the way up to that slave works; the first position without one ends the search.
    for (int p = 0; p < kMaxSlaves; ++p) {
        const uint8_t closed = kLoopClosed, open = 0;
        if ((r = SetBufI(p, kRegLoopControl, &closed, 1, kIdxLinkTest)) != 0)
            return r;
        BeginAnswer(kIdxLinkTest, 1);
        if ((r = GetBufI(kRegDlControl, 2, p, kIdxLinkTest)) != 0)
            return r;
        const bool ok = WaitAnswer(kLinkWaitMs);
        // Opened again before the verdict is used, so the break below leaves no loop closed.
        if ((r = SetBufI(p, kRegLoopControl, &open, 1, kIdxLinkTest)) != 0)
            return r;
        if (ok) {
            PrintHighlight(kColourProgress, "slave %ld ok", long(p));
        } else {
            PrintHighlight(kColourError, "slave %ld link broken", long(p));
            break;
        }
    }
    return 0;
}

// Sends a known byte pattern to one slave and compares count and sum of what Deliver sees coming
// back. While testMode_ is set, that slave's bytes are counted and not parsed as frames.
void EcatMaster::LoopTest(int packets, int length, int slave)
{
    if (slave < 0 || slave >= slaveCount_.load()) {
        Print(kColourError, "slave %ld out of range [0...%ld)", long(slave), long(slaveCount_.load()));
        return;
    }
    // The counters are cleared and the slave chosen before the mode is switched on, because
    // Deliver may add to them from then on.
    testReceived_.store(0);
    testSum_.store(0);
    testSlave_.store(slave);
    testMode_.store(true);
    length = std::clamp(length, 1, kMaxLoopLength);
    long sent = 0, sentSum = 0, waits = 0;
    const auto begin = std::chrono::steady_clock::now();
    std::vector<uint8_t> packet(static_cast<std::size_t>(length));
    bool timedOut = false;
    for (int k = 0; k < packets && !timedOut; ++k) {
        for (int j = 0; j < length; ++j) {
            // Each packet starts one higher: with length 3, packet 0 is 0, 1, 2 and packet 1 is 1,
            // 2, 3, adding 3 and 6 to the sum.
            packet[j] = static_cast<uint8_t>((k + j) & 0xFF);
            sentSum += packet[j];
        }
        if (SendStream(packet.data(), packet.size(), slave) != 0)
            break;
        sent += length;
        int steps = 0;
        std::unique_lock<std::mutex> l(lock_);
        // With 800 bytes sent, this waits until 288 have come back. Deliver adds to the counter
        // and notifies under the same lock, so no wake-up is lost between check and wait. Ten
        // waits of up to 50 ms are allowed per packet.
        while (sent - testReceived_.load() > kLoopWindow) {
            if (++steps > 10) {
                timedOut = true;
                break;
            }
            ++waits;
            testEvent_.wait_for(l, std::chrono::milliseconds(50));
        }
    }
    if (timedOut)
        Print(kColourError, "Test time out");
    long steps = 0;
    // The last bytes may still be under way; the mode stays on meanwhile, or they would be parsed
    // as frames.
    for (; steps < 500 && testReceived_.load() < sent; ++steps)
        SleepMs(1);
    const long ms = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin).count());
    testMode_.store(false);
    const long received = testReceived_.load(), receivedSum = testSum_.load();
    Print(kColourBlack, "TEST: send    %ld bytes, csum=%ld", sent, sentSum);
    // The rate is in bytes per second: 5000 bytes in 250 ms give 20000. A time of 0 ms prints 0
    // instead of dividing.
    Print(received == sent && receivedSum == sentSum ? kColourProgress : kColourError,
          "TEST: recived %ld bytes, csum=%ld time=%ld, rate=%g, wait=%ld %ld", received, receivedSum, ms,
          ms > 0 ? received * 1000.0 / ms : 0.0, waits, steps);
}

}  // namespace tavi::ecat
