// A simulated slave behind the record engine's link: it samples known
// generator functions into a FIFO, answers the sample requests from it and
// lets a test lose answers, script raw answers and fail requests. Time is
// virtual: each call of the clock advances it by one millisecond.
#pragma once
#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tavi/tools/record/record_engine.h"
#include "tavi/tools/record/record_session.h"

namespace rectest {

using namespace tavi::record;

// Generator kinds of the simulated variables.
enum Gen { kCounter32, kSine, kSaw16, kStateBit };

// The engine is given the address, while gen sets the content and the word count of the simulated
// stream. The two must agree in width, as kCounter32 does with kCounterAddr.
struct SimVar {
    const char *name;
    Gen gen;
    uint32_t address;
};

// Addresses: 2-word integer, float, 16-bit space, status word.
constexpr uint32_t kCounterAddr = 0x000100;
constexpr uint32_t kSineAddr = 0x20000104;
constexpr uint32_t kSawAddr = 0x100010;
constexpr uint32_t kStatusAddr = 0x100020;

// Depends on the sample number k alone, so a test can work out the expected value of a sample
// without asking the link.
inline uint32_t GenValue(Gen g, int64_t k)
{
    switch (g) {
    case kCounter32: return static_cast<uint32_t>(k);
    case kSine: {
        // Five periods in 1000 samples: k = 50 is a quarter period and gives 1.0, k = 200 starts
        // the second period. The result is returned as the raw bits of the float.
        const float f = static_cast<float>(std::sin(2 * 3.14159265358979 * 5.0 * k / 1000.0));
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return u;
    }
    // Wraps at 65536: k = 9363 gives 65541, stored as 5.
    case kSaw16: return static_cast<uint16_t>(7 * k);
    // Bit 3 changes every 32 samples: k = 31 gives 0, k = 32 gives 8, k = 64 gives 0 again.
    case kStateBit: return static_cast<uint16_t>(((k >> 5) & 1) << 3);
    }
    return 0;
}

inline RecVariable MakeVar(const SimVar &s, int slave = 0)
{
    RecVariable v;
    v.address = s.address;
    v.slave = slave;
    if (s.gen == kStateBit) {
        v.isState = true;
        // Must match the shift by 3 in GenValue, or the recorded state would stay 0.
        v.bit = 3;
    }
    std::strncpy(v.name, s.name, kVarNameCapacity);
    return v;
}

// A fresh folder as the current one while it lives: the record's files go
// there.
class TempFolder {
public:
    explicit TempFolder(const std::string &name)
        : old_(std::filesystem::current_path()), dir_(std::filesystem::temp_directory_path() / name)
    {
        // Removes what an aborted run may have left under the same name, so file checks see only
        // this record's output.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        std::filesystem::current_path(dir_);
    }
    ~TempFolder()
    {
        // Leaves the folder before deleting it, as some systems refuse to remove the current one.
        // The error_code overload keeps a failed delete from throwing out of the destructor.
        std::filesystem::current_path(old_);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

private:
    std::filesystem::path old_, dir_;
};

// The samples form one endless stream of words, and streamPos is the cursor shared by all calls.
// AwaitSample hands out words from it, the two pointers read by ReadLong are derived from it, and
// ReadWords uses it to find what the FIFO holds at an address. A test sets info, sampled and the
// failure switches first, lets the engine run, then looks at the observed fields.
class FakeLink : public RecordLink {
public:
    // Configuration.
    RecSlaveInfo info;
    // Need not be a multiple of the words per sample: with 3 words per sample, 125 words carry 41
    // samples and two words of the next, so samples may be split over answers.
    int wordsPerAnswer = 125;
    std::vector<SimVar> sampled;      // what the slave samples
    // Numbers count the waits on a queued slot, scripted and silent ones included. A lost answer
    // uses up its words of the stream; a silent one does not.
    std::set<int> lostAnswers;        // 1-based answer numbers whose answer is lost
    std::set<int> silentAnswers;      // answers that never come (the wait times out)
    std::deque<std::vector<uint8_t>> scripted;  // raw answers given first
    bool oddLength = false;           // data from byte 3 instead of 4
    int64_t fifoAhead = 40;           // words the sampler is ahead of the sent data
    bool overrunOnFallback = false;   // rp_fifo inside the re-read span
    uint32_t rtrsActRead = 0;
    int failWriteIndex = -1;          // a system variable whose write fails
    int failArrayWrite = 0;
    bool started = false;             // rtrs_act := 1 seen
    int noDataAnswers = 0;            // answers with no words before data flows
    std::map<std::string, RecLookup> variables;
    std::map<std::string, int32_t> states;
    std::map<int32_t, int32_t> stateValues;
    std::map<uint32_t, double> values;
    int readFailure = 0;
    int syncResult = 1000;

    // Observed.
    std::vector<std::pair<int, uint32_t>> writes;   // system variable writes
    std::vector<std::pair<int, uint16_t>> posts;    // 16-bit posts
    std::vector<uint32_t> arrayWritten;
    int answersGiven = 0;
    int64_t streamPos = 0;            // words handed out (or lost)
    uint32_t now = 0;
    int syncRuns = 0;
    bool queued[kAnswerSlots] = {};

    int wps() const
    {
        int w = 0;
        for (const SimVar &s : sampled)
            w += Words(s);
        return w;
    }
    static int Words(const SimVar &s) { return s.gen == kCounter32 || s.gen == kSine ? 2 : 1; }
    // Word w of the sample stream.
    uint16_t StreamWord(int64_t w) const
    {
        // n must not be 0, so sampled has to be filled before data flows. With a counter and a saw
        // n is 3: word 7 is sample 2, j = 1, the low half of the counter, 2; word 8 is the saw of
        // sample 2, 14. The high half of a 32-bit value comes first.
        const int n = wps();
        const int64_t k = w / n;
        int j = static_cast<int>(w % n);
        for (const SimVar &s : sampled) {
            const int words = Words(s);
            if (j < words) {
                const uint32_t v = GenValue(s.gen, k);
                return words == 2 ? static_cast<uint16_t>(j == 0 ? v >> 16 : v & 0xFFFF)
                                  : static_cast<uint16_t>(v);
            }
            j -= words;
        }
        return 0;
    }

    RecSlaveInfo SlaveInfo(int) override { return info; }
    bool OffersClip16() override { return false; }
    int FirstDefinedSlave() override { return 0; }
    double SampleRate(int) override { return 1000.0; }
    bool FindVariable(int, const char *prefix, RecLookup *out) override
    {
        // Takes the first entry in map order that begins with prefix, so "spe" finds "speed" and
        // an empty prefix finds whatever comes first.
        for (const auto &v : variables)
            if (v.first.compare(0, std::strlen(prefix), prefix) == 0) {
                *out = v.second;
                return true;
            }
        return false;
    }
    bool FindState(int, const char *name, int32_t *number) override
    {
        auto it = states.find(name);
        if (it == states.end())
            return false;
        *number = it->second;
        return true;
    }
    int GetStateValue(int, int32_t number, int32_t *value) override
    {
        auto it = stateValues.find(number);
        if (it == stateValues.end())
            return 601;
        *value = it->second;
        return 0;
    }
    bool FindLabel(int, const char *name, int32_t *address) override
    {
        if (std::strcmp(name, "RecordSync") != 0)
            return false;
        *address = 0x300;
        return true;
    }
    const tavi::SlaveNameSource *SlaveNames() override { return nullptr; }

    int ReadSysVar32(int, int index, uint32_t *value) override
    {
        *value = index == kSysRtrsAct ? rtrsActRead : 0;
        return 0;
    }
    int WriteSysVar32(int, int index, uint32_t value) override
    {
        // Logged before the failure is decided, so a refused write is seen in writes too.
        writes.emplace_back(index, value);
        if (index == failWriteIndex)
            return 104;
        // One of three ways to start the data; the others are a RunRecordSync result of 1000 or
        // more and a post of 1 or 2 to kSysRtrsAct.
        if (index == kSysRecTrigMode && value == 1)
            started = true;
        return 0;
    }
    int WriteSysArray(int, int, const uint32_t *v, int count) override
    {
        // A nonzero value is both the switch and the error code returned; arrayWritten then keeps
        // its old content.
        if (failArrayWrite)
            return failArrayWrite;
        arrayWritten.assign(v, v + count);
        return 0;
    }
    int ReadLong(int, uint32_t address, int32_t *value) override
    {
        if (readFailure)
            return readFailure;
        // The mask drops the top address byte, leaving the plain FIFO start. recBufLength must be
        // nonzero, as positions are taken modulo it.
        const int64_t len = info.recBufLength, base = info.recBufAddress & 0xFFFFFF;
        // The send pointer is streamPos folded into the FIFO: with length 1000 and streamPos 1250
        // it stands at base + 250.
        if (static_cast<int32_t>(address) == info.rpTrs) {
            *value = static_cast<int32_t>(base + streamPos % len);
            return 0;
        }
        // The sampler's pointer normally runs fifoAhead words in front. In the overrun case,
        // length 1000 puts it 995 ahead, which is the same place as 5 words behind the send
        // pointer, inside a re-read that reaches further back.
        if (static_cast<int32_t>(address) == info.rpFifo) {
            // Overrun: the sampler has come round into the span just read.
            const int64_t ahead = overrunOnFallback ? len - 5 : fifoAhead;
            *value = static_cast<int32_t>(base + (streamPos + ahead) % len);
            return 0;
        }
        // Any other address reads from values, cut to an integer; an address without an entry
        // reads as 0 and is no error.
        auto it = values.find(address);
        *value = it == values.end() ? 0 : static_cast<int32_t>(it->second);
        return 0;
    }
    int ReadVarDouble(int, uint32_t address, double *value) override
    {
        if (readFailure)
            return readFailure;
        auto it = values.find(address);
        *value = it == values.end() ? 0 : it->second;
        return 0;
    }
    int ReadWords(int, uint32_t address, uint16_t *words, int count) override
    {
        const int64_t len = info.recBufLength, base = info.recBufAddress & 0xFFFFFF;
        for (int i = 0; i < count; ++i) {
            // Position in the FIFO; the modulo lets a span run over its end and go on at the
            // start.
            const int64_t pos = (static_cast<int64_t>(address) - base + i) % len;
            // The newest stream word at that FIFO position.
            int64_t w = streamPos - 1 - ((streamPos - 1 - pos) % len + len) % len;
            // With length 1000 and streamPos 1250, position 249 yields word 1249, the newest, and
            // position 250 yields word 250, the oldest still held. A negative w means the position
            // was not yet written, and it reads as 0.
            words[i] = w >= 0 ? StreamWord(w) : 0;
        }
        return 0;
    }
    int RunRecordSync(int, int32_t, int32_t, int32_t) override
    {
        ++syncRuns;
        if (syncResult >= 1000)
            started = true;
        return syncResult;
    }
    int PostSysVar16(int, int index, uint16_t value) override
    {
        posts.emplace_back(index, value);
        if (index == kSysRtrsAct && (value == 1 || value == 2))
            started = true;
        // Stops the data: later answers still come, but carry no words.
        if (index == kSysRtrsAct && value == 0xFFFF)
            started = false;
        return 0;
    }
    int QueueSample(int slot, const uint8_t *frame, int length) override
    {
        EXPECT_EQ(length, 5);
        EXPECT_EQ(frame[3], 8);
        // The last byte is the sum of the first four modulo 256. They add up as int, so without
        // the cast a sum of 300 would be compared instead of 44.
        EXPECT_EQ(static_cast<uint8_t>(frame[0] + frame[1] + frame[2] + frame[3]), frame[4]);
        queued[slot] = true;
        return 0;
    }
    bool AwaitSample(int slot, uint32_t timeoutMs, int32_t *result, uint8_t *answer) override
    {
        // Waiting on a slot that was not queued costs the whole time-out in virtual time, as a
        // silent answer does.
        if (!queued[slot]) {
            now += timeoutMs;
            return false;
        }
        // Freed whatever the outcome, so the engine has to queue the slot again before its next
        // wait.
        queued[slot] = false;
        const int number = ++answersGiven;
        std::memset(answer, 0, kAnswerCapacity);
        if (silentAnswers.count(number)) {
            now += timeoutMs;
            return false;
        }
        // Raw answers go out before generated ones and leave streamPos alone. Each must fit in
        // kAnswerCapacity; the rest of the buffer stays zero.
        if (!scripted.empty()) {
            std::memcpy(answer, scripted.front().data(), scripted.front().size());
            scripted.pop_front();
            *result = 0;
            return true;
        }
        int words = started && number > noDataAnswers ? wordsPerAnswer : 0;
        const int offset = oddLength ? 3 : 4;
        answer[0] = 0xAA;
        // The length is one byte: 125 words from byte 4 give 254, while 126 would give 256 and
        // wrap to 0.
        answer[1] = static_cast<uint8_t>(offset + 2 * words);
        answer[2] = 0x10;
        for (int i = 0; i < words; ++i) {
            const uint16_t w = StreamWord(streamPos + i);
            // Low byte first within a word, although the high word of a 32-bit value comes first:
            // 0x00010002 is sent as 01 00 02 00.
            answer[offset + 2 * i] = static_cast<uint8_t>(w & 0xFF);
            answer[offset + 2 * i + 1] = static_cast<uint8_t>(w >> 8);
        }
        // Advanced before the loss is checked, so a lost answer leaves a real gap that can be
        // filled only by reading the FIFO through ReadWords.
        streamPos += words;
        if (lostAnswers.count(number)) {
            *result = 4;
            return true;
        }
        *result = 0;
        return true;
    }
    void CancelSamples() override
    {
        for (bool &q : queued)
            q = false;
    }
    int RetryCount() override { return 3; }
    uint32_t RetryPauseMs() override { return 10; }
    bool EthercatMaster() override { return false; }
    uint32_t NowMs() override { return ++now; }
    void SleepMs(uint32_t ms) override { now += ms; }
    std::vector<std::string> boxes;
    void ShowOsError(const char *text) override { boxes.push_back(text); }
    void ShowMemoryError(const char *text) override { boxes.push_back(text); }
};

class FakeWindow : public RecordWindowSide {
public:
    // Set after construction, because the job itself is built on this window; RefreshVariables and
    // PostStatus need it.
    RecordJob *job = nullptr;
    std::vector<RecVariable> rows;
    int32_t state = 0;
    std::vector<int> finished;
    int errors = 0, ended = 0, acquisitions = 0, reloads = 0;
    std::string caption;
    bool controlsEnabled = true;

    int32_t StateWord() override { return state; }
    void SetStateWord(int32_t s) override { state = s; }
    void SignalAcquisition() override { ++acquisitions; }
    bool WaitStateChange(uint32_t) override { return true; }
    int RefreshVariables() override
    {
        job->SetVariables(rows.data(), static_cast<int>(rows.size()));
        return 0;
    }
    void SetControlsEnabled(bool e) override { controlsEnabled = e; }
    void SetCaption(const char *text) override { caption = text; }
    void SetTimingLabels(const char *, const char *, const char *, const char *) override {}
    bool PostStatus(int line) override
    {
        // Confirms the line within the post itself, as there is no message loop to draw it later.
        job->StatusDrawn(line);
        return true;
    }
    void DrawStatus(int) override {}
    void SetProgress(int) override {}
    // Only collects the result. The test must pass it to the job's OnRecordFinished, as
    // FakeHost::RunToEnd does.
    void PostFinished(int r) override { finished.push_back(r); }
    void PostError() override { ++errors; }
    void PostEnded() override { ++ended; }
    void PausePollingForRecord() override {}
    void RunUpdVars() override {}
    void SignalReload() override { ++reloads; }
    bool Visible() override { return false; }
};

}  // namespace rectest
