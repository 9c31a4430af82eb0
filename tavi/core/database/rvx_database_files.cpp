// The per-slave files beside the variable files: states, user labels, user
// messages, memory segments and sample rate options; and the name table
// that merges variables and states.
#include "tavi/core/database/rvx_database.h"

#include "tavi/core/database/db_internal.h"
#include "tavi/core/database/db_path.h"
#include "tavi/core/database/line_scan.h"
#include "tavi/core/database/sysvars.h"
#include "tavi/core/text/text.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace tavi {

using dbdetail::FileCloser;
using dbdetail::Format;
using dbdetail::OpenText;

namespace {

// Slot k here is slot k of a slave's segments array, because ReadSegments stores a range under the
// index of the name it matched. Reordering the names moves the ranges with them.
const char *const kSegmentNames[kSegmentCount] = {"pm_code", "d40_data", "d32_wizalg", "d40_wizalg"};

// Turns down zero, negative, infinite and NaN rates, so that a bad number in a file leaves the
// default set by ReadSampleRates standing.
bool ReadableRate(double r) { return std::isfinite(r) && r > 0.0; }

}  // namespace

// Turns a failure code of LoadUserTable into one AddError entry. Labels and messages share the
// codes; the table asked for chooses the caption, the limit named in the text and the error kind.
void RvxDatabase::ReportUserTableError(int n, UserTable which, int code, const std::string &path,
                                       int line)
{
    bool labels = which == kUserLabels;
    std::string caption = Format(labels ? "RVX: Fail to load *.LBL file(s) for slave %d"
                                        : "RVX: Fail to load *.MSG file(s) for slave %d",
                                 n);
    std::string text;
    switch (code) {
    case kLoadNoMemory:
        text = labels ? "Fail to allocate memory to put label tabel" : "Fail to allocate memory to put msg table";
        break;
    case kLoadCannotOpen: text = Format("Cant open file: %s  ", path.c_str()); break;
    case kLoadFormat: text = Format("Format error in file: %s ,  line: %d  ", path.c_str(), line); break;
    // Of the failures LoadUserTable returns, kLoadTooMany is the one without a case above. A new
    // code needs its own case, or it is reported as an exceeded limit.
    default:
        text = labels ? Format("Too mach labels, Limit is: %d", kMaxLabels)
                      : Format("Too mach messages Limit is: %d", kMaxMessages);
        break;
    }
    AddError(labels ? DbErrorKind::Labels : DbErrorKind::Messages, code, n, path, line, caption, text);
}

// The counterpart of ReportUserTableError for the codes of LoadStates, which add a duplicate, an
// out-of-range and a bad-type result to the shared ones.
void RvxDatabase::ReportStateError(int n, int code, const std::string &path, int line)
{
    std::string caption = Format("RVX: Fail to load *.STT file(s) for slave %d", n);
    std::string text;
    switch (code) {
    case kLoadNoMemory: text = "Fail to allocate memory to put msg table"; break;
    case kLoadCannotOpen: text = Format("Cant open file: %s  ", path.c_str()); break;
    case kLoadFormat: text = Format("Format error in file: %s ,  line: %d  ", path.c_str(), line); break;
    case kStateDuplicate: text = Format("Duplicate Bit number  in line %d in file %s", line, path.c_str()); break;
    case kStateOutOfRange: text = Format("Bit number out of range in line %d in file %s ", line, path.c_str()); break;
    // kStateBadType lands here, the one failure of LoadStates without a case of its own.
    default: text = Format("Type  out of range in line %d in file %s", line, path.c_str()); break;
    }
    AddError(DbErrorKind::States, code, n, path, line, caption, text);
}

// Returns 0 both after a load and when there is nothing to load: a slave number out of range, no
// state bits or no name. The line output follows the reader, so after a failure it holds the line
// that caused it.
int RvxDatabase::LoadStates(int n, std::string *pathOut, int *line)
{
    if (line)
        *line = 0;
    if (n < 0 || n >= kMaxSlaves)
        return 0;
    RvxSlaveData &d = data_[n];
    const int bits = d.stateBitCount;
    if (bits < 1 || !HasName(n))
        return 0;
    try {
        // A sharing slave takes the same state table by pointer, which BuildNameTable later
        // compares to recognise the sharing, but its own copy of stateBits. The other slave has to
        // be loaded first, or its tables from before are taken over.
        if (d.sharedWith >= 0) {
            const RvxSlaveData &u = data_[d.sharedWith];
            d.states = u.states;
            d.stateBits = u.stateBits;
            d.namedStates = u.namedStates;
            return 0;
        }
        std::string path = std::string(folder_) + slaves_[n].name + kPathSeparator + slaves_[n].name + ".stt";
        if (pathOut)
            *pathOut = path;
        // Slots 0 to bits - 1 are the numbered bits; the kExtraStates slots after them take
        // entries that ask for a free number.
        const int total = bits + kExtraStates;
        auto states = std::make_shared<std::vector<RvxState>>(static_cast<std::size_t>(total));
        std::vector<RvxStateBits> stateBits(static_cast<std::size_t>(total));
        // An empty name marks a free slot, and the duplicate test below relies on that.
        std::memset(states->data(), 0, states->size() * sizeof(RvxState));
        std::memset(stateBits.data(), 0, stateBits.size() * sizeof(RvxStateBits));

        // A path of kSlavePathSize characters or more is not tried and counts as a file that
        // cannot be opened.
        std::FILE *f = path.size() < static_cast<std::size_t>(kSlavePathSize) ? OpenText(path) : nullptr;
        if (line)
            *line = 1;
        if (f == nullptr)
            return kLoadCannotOpen;
        FileCloser closer{f};
        LineReader reader(f);
        std::string text;
        int nextFree = bits;
        int named = 0;
        while (reader.Next(text)) {
            if (line)
                *line = reader.LineNumber();
            if (IsSkippedLine(text))
                continue;
            FieldScanner scan(text.c_str());
            std::string name;
            int32_t number = 0, value = 0;
            uint32_t type = 0, flags = 0;
            // Name and number are required. Value, type and flags may be missing, but only from
            // the end: each is scanned only if the one before it was read, so a type cannot be
            // given without a value.
            if (!scan.Word(name) || !scan.Long(number))
                return kLoadFormat;
            bool hasValue = scan.Long(value);
            bool hasType = hasValue && scan.Hex(type, 4);
            bool hasFlags = hasType && scan.Hex(flags, 4);
            // -1 asks for the next extra slot: with 32 bits the first such line gets 32 and the
            // second 33. When the extra slots are used up, the range test below ends the load with
            // kStateOutOfRange.
            if (number == -1)
                number = nextFree++;
            if (number < 0 || number >= total)
                return kStateOutOfRange;
            RvxState &st = (*states)[static_cast<std::size_t>(number)];
            if (st.name[0] != '\0')
                return kStateDuplicate;
            // The type is kept in one byte, so a larger one is refused instead of being cut: FF
            // passes, 100 fails.
            if (hasType && (type & 0xFFFFu) > 0xFF)
                return kStateBadType;
            CopyText(st.name, sizeof st.name, name.c_str());
            if (hasValue)
                st.value = value;
            if (hasType)
                st.type = static_cast<uint8_t>(type);
            // Bit 2 is set on top of the flags in the file: 01 is stored as 05. A line with flags
            // 00 thus still differs from a line without flags, whose byte stays 0.
            if (hasFlags)
                stateBits[static_cast<std::size_t>(number)].flags = static_cast<uint8_t>((flags & 0xFFu) | 4u);
            std::size_t c = text.find("//");
            if (c != std::string::npos)
                CopyText(st.comment, sizeof st.comment, text.c_str() + c + 2);
            // Entries in the extra slots are loaded but not counted as named bits.
            if (number < bits)
                ++named;
        }
        // The slave is first changed here, after the whole file has passed, so a failed load keeps
        // the former tables.
        d.states = std::move(states);
        d.stateBits.swap(stateBits);
        d.namedStates = named;
    } catch (const std::bad_alloc &) {
        return kLoadNoMemory;
    }
    return 0;
}

// Reads either table into a local vector and swaps it in at the end, so a failure leaves the
// slave's former table as it was. A slave without a name returns 0 with nothing loaded.
int RvxDatabase::LoadUserTable(int n, std::string *pathOut, int *line, UserTable which)
{
    if (line)
        *line = 0;
    if (!HasName(n))
        return 0;
    const bool labels = which == kUserLabels;
    char pathBuf[kSlavePathSize];
    bool fits = GetUserFile(n, labels ? "lbl" : "msg", pathBuf, sizeof pathBuf);
    std::string path = pathBuf;
    if (pathOut)
        *pathOut = path;
    const std::size_t limit = static_cast<std::size_t>(labels ? kMaxLabels : kMaxMessages);
    RvxSlaveData &d = data_[n];
    try {
        std::vector<RvxLabel> lbl;
        std::vector<RvxMessage> msg;
        if (line)
            *line = 1;
        // If GetUserFile reported failure, no open is tried and the result is kLoadCannotOpen; the
        // path has already been handed out for the error text.
        std::FILE *f = fits ? OpenText(path) : nullptr;
        if (f == nullptr)
            return kLoadCannotOpen;
        FileCloser closer{f};
        LineReader reader(f);
        std::string text;
        while (reader.Next(text)) {
            if (line)
                *line = reader.LineNumber();
            if (IsSkippedLine(text))
                continue;
            // Tested before the line is parsed: a file with exactly the limit loads, and one more
            // entry line fails whatever it holds.
            if ((labels ? lbl.size() : msg.size()) >= limit)
                return kLoadTooMany;
            FieldScanner scan(text.c_str());
            if (labels) {
                std::string name;
                uint32_t address = 0;
                // An overlong label name is a format error and is not shortened, which also keeps
                // the memcpy below, with its terminator, inside l.name.
                if (!scan.Word(name) || !scan.Hex(address, 8) ||
                    name.size() >= static_cast<std::size_t>(kLabelNameSize))
                    return kLoadFormat;
                RvxLabel l;
                std::memset(&l, 0, sizeof l);
                std::memcpy(l.name, name.c_str(), name.size() + 1);
                l.address = address;
                lbl.push_back(l);
            } else {
                int32_t count = 0;
                uint32_t words[10] = {};
                if (!scan.Long(count))
                    return kLoadFormat;
                // Stops at the first field that is not hexadecimal, usually the opening quote; the
                // words after it stay 0.
                for (uint32_t &w : words)
                    if (!scan.Hex(w, 8))
                        break;
                // The text is found by its first two quotes, independent of how many words came
                // before. A line with fewer than two quotes is a format error.
                std::size_t q1 = text.find('"');
                std::size_t q2 = q1 == std::string::npos ? q1 : text.find('"', q1 + 1);
                if (q2 == std::string::npos)
                    return kLoadFormat;
                // A count outside 0 to 7 means eight parameters. With the two words that follow
                // them, this uses all ten entries of words.
                if (count < 0 || count > 7)
                    count = 8;
                RvxMessage m;
                std::memset(&m, 0, sizeof m);
                for (int i = 0; i < count; ++i)
                    m.params[i] = words[i];
                m.flags = words[count];
                m.second = words[count + 1];
                m.paramCount = count;
                std::string body = text.substr(q1 + 1, q2 - q1 - 1);
                CopyText(m.text, sizeof m.text, body.c_str());
                msg.push_back(m);
            }
        }
        if (labels) {
            lbl.shrink_to_fit();
            // Labels stay in file order, so it is noted whether that order happens to be
            // ascending; FindLabel chooses between binary and linear search by this flag.
            d.labelsSorted = std::is_sorted(lbl.begin(), lbl.end(), [](const RvxLabel &a, const RvxLabel &b) {
                return CompareNames(a.name, b.name) < 0;
            });
            d.labels.swap(lbl);
        } else {
            msg.shrink_to_fit();
            d.messages.swap(msg);
        }
    } catch (const std::bad_alloc &) {
        return kLoadNoMemory;
    }
    return 0;
}

// Builds the sorted state index that FindState searches and the merged name table. Both hold
// pointers into the state table, and the names also into vars, so this must run after those are
// loaded and again when either is replaced. Returns -1 when memory runs out and -2 for a state
// name used twice.
int RvxDatabase::BuildNameTable(int n, std::string *dupName)
{
    if (!HasName(n))
        return 0;
    RvxSlaveData &d = data_[n];
    try {
        std::vector<RvxStateIndexEntry> sorted;
        const int bits = d.stateBitCount;
        if (d.states) {
            const std::vector<RvxState> &st = *d.states;
            // Unnamed bits and the extra slots past the bit count are left out, so FindState does
            // not find them.
            for (int i = 0; i < bits && i < static_cast<int>(st.size()); ++i)
                if (st[static_cast<std::size_t>(i)].name[0])
                    sorted.push_back({&st[static_cast<std::size_t>(i)], i});
            // Sorting puts equal names side by side, so comparing neighbours finds each duplicate.
            // Being stable, it keeps them in bit order: if bits 3 and 7 share a name, the entry of
            // bit 7 is the one reported.
            std::stable_sort(sorted.begin(), sorted.end(),
                             [](const RvxStateIndexEntry &a, const RvxStateIndexEntry &b) {
                                 return CompareNames(a.state->name, b.state->name) < 0;
                             });
            for (std::size_t i = 1; i < sorted.size(); ++i) {
                if (CompareNames(sorted[i - 1].state->name, sorted[i].state->name) == 0) {
                    if (dupName)
                        *dupName = sorted[i].state->name;
                    return -2;
                }
            }
        }
        // With the same state table the index would be the same too, so the other slave's is
        // reused. That slave's name table has to be built first.
        if (d.sharedWith >= 0 && d.states == data_[d.sharedWith].states)
            d.stateIndex = data_[d.sharedWith].stateIndex;
        else if (!sorted.empty())
            d.stateIndex = std::make_shared<std::vector<RvxStateIndexEntry>>(sorted);

        std::vector<RvxNameEntry> names;
        names.reserve(d.vars.size() + sorted.size());
        std::size_t s = 0;
        // A single merge pass, which needs vars already sorted by CompareNames. When a variable
        // and a state have equal names, the variable comes first.
        for (const RvxVariable &v : d.vars) {
            while (s < sorted.size() && CompareNames(sorted[s].state->name, v.name) < 0)
                names.push_back({nullptr, sorted[s++].state, 1});
            names.push_back({&v, nullptr, 0});
        }
        while (s < sorted.size())
            names.push_back({nullptr, sorted[s++].state, 1});
        d.names.swap(names);
    } catch (const std::bad_alloc &) {
        return -1;
    }
    return 0;
}

// The segment file is optional: without it the slave's segments stay as they were.
void RvxDatabase::ReadSegments(int n)
{
    if (!HasName(n))
        return;
    std::string path = std::string(folder_) + slaves_[n].name + kPathSeparator + slaves_[n].name + ".seg";
    std::FILE *f = OpenText(path);
    if (f == nullptr)
        return;
    FileCloser closer{f};
    LineReader reader(f);
    std::string text;
    while (reader.Next(text)) {
        for (int k = 0; k < kSegmentCount; ++k) {
            // The name must start in the first column; a line with leading blanks is passed over.
            if (text.compare(0, std::strlen(kSegmentNames[k]), kSegmentNames[k]) != 0)
                continue;
            FieldScanner scan(text.c_str());
            std::string name;
            uint32_t start = 0, end = 0;
            // Both bounds must be readable, otherwise the segment keeps its former range. A later
            // line for the same segment replaces an earlier one.
            if (scan.Word(name) && scan.Hex(start, 8) && scan.Hex(end, 8))
                data_[n].segments[k] = {start, end};
            break;
        }
    }
}

// Gives each slave a rate and a note of where it came from, starting from a default that holds
// until a file supplies better. The system variables must be loaded before, as the test_mode
// address decides the source below.
void RvxDatabase::ReadSampleRates()
{
    for (int n = 0; n < kMaxSlaves; ++n) {
        RvxSlaveData &d = data_[n];
        d.sampleRate = 20000.0;
        d.sampleRateSource = kRateNoOptionsFile;
        if (!HasName(n))
            continue;
        const bool opt = d.boardKind == 1;
        std::string dir = std::string(folder_) + slaves_[n].name + kPathSeparator;
        std::string path = opt ? dir + slaves_[n].name + ".opt" : dir + "varlist.h";
        std::FILE *f = OpenText(path);
        if (f == nullptr)
            continue;
        FileCloser closer{f};
        d.sampleRateSource = kRateOptionsWithoutRate;
        LineReader reader(f);
        std::string text;
        while (reader.Next(text)) {
            // The search stops at this word, with the rate still at its default, since reading a
            // rate would have ended the loop earlier.
            if (text.find("SAMPRATECNGABLE") != std::string::npos) {
                d.sampleRateSource = kRateFromSlave;
                break;
            }
            if (opt) {
                std::size_t k = text.find("SAMPRATE=");
                if (k == std::string::npos)
                    continue;
                // Skips the nine characters of "SAMPRATE=", so "SAMPRATE=10000" gives 10000.
                FieldScanner scan(text.c_str() + k + 9);
                double rate = 0;
                if (scan.Double(rate) && ReadableRate(rate)) {
                    d.sampleRate = rate;
                    d.sampleRateSource = kRateFromOptions;
                }
                break;  // an unreadable rate ends the search
            }
            std::size_t k = text.find("SAMPRATE ");
            if (k == std::string::npos)
                continue;
            // Here the name is scanned as a word and the number follows it: "#define SAMPRATE
            // 10000" gives 10000. Unlike in the options file, a line without a usable rate does
            // not end the search.
            FieldScanner scan(text.c_str() + k);
            std::string word;
            double rate = 0;
            if (scan.Word(word) && scan.Double(rate) && ReadableRate(rate)) {
                d.sampleRate = rate;
                // The same number counts as coming from the slave if the slave has a test_mode
                // variable, and from the options otherwise.
                d.sampleRateSource =
                    d.sysVars[kSvTestMode].address != kNoAddress ? kRateFromSlave : kRateFromOptions;
                break;
            }
        }
    }
}

}  // namespace tavi
