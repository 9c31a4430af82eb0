/*
 * Runs a parameter file against a controller link: saving reads every named variable and then
 * rewrites the file, loading parses the file and sends its values. Single requests are queued
 * ahead, up to kMaxOutstanding, and their tickets are awaited oldest first. The first access error
 * stops further requests and is the one reported, but tickets already queued are still awaited
 * before the function returns.
 */
#include "tavi/core/params/param_runner.h"

#include <deque>
#include <new>
#include <vector>

#include "tavi/core/frame/frame_codec.h"

namespace tavi::params {
namespace {

// Ties a queued read to its index in entries and vars, because the loop has moved on by the time
// the answer is taken.
struct Outstanding {
    int ticket;
    std::size_t entry;
};

// Awaits one request and turns its answer into an error code (0 when sound).
int AwaitError(ParamLink &link, int ticket, uint8_t *answer, std::size_t *size)
{
    *size = 0;
    // The size was zeroed just before, so an Await that delivers nothing is judged as having no
    // answer, not by bytes an earlier one left in the shared buffer.
    int linkResult = link.Await(ticket, answer, size);
    return AnswerError(linkResult, *size ? answer : nullptr, *size);
}

}  // namespace

ParamOutcome SaveParamFile(const char *path, ParamLink &link)
{
    ParamOutcome out;
    std::vector<SaveEntry> entries;
    std::FILE *f = path ? std::fopen(path, "r") : nullptr;
    if (!f) {
        out.result = kPrmCannotOpen;
        return out;
    }
    // Running out of memory becomes a result here, so that control still reaches fclose.
    try {
        entries.reserve(kMaxEntries);
        out.result = ReadSaveNames(f, &entries, &out.errorCode, &out.line, &out.name);
    } catch (const std::bad_alloc &) {
        out.result = kPrmNoMemory;
    }
    std::fclose(f);
    if (out.result != kPrmOk)
        return out;

    // vars[i] belongs to entries[i]. Neither vector is resized from here on, so indexes held in
    // pending stay valid.
    std::vector<VarInfo> vars(entries.size());
    std::deque<Outstanding> pending;
    uint8_t answer[frame::kFrameCapacity];
    std::size_t size = 0;
    // Only the first error is recorded, which keeps the code and the name from the same entry.
    auto fail = [&](int code, const SaveEntry &e) {
        if (out.result == kPrmOk) {
            out.result = kPrmAccessError;
            out.errorCode = code;
            out.name = e.name;
        }
    };
    auto awaitOldest = [&] {
        Outstanding o = pending.front();
        pending.pop_front();
        int error = AwaitError(link, o.ticket, answer, &size);
        SaveEntry &e = entries[o.entry];
        if (out.result != kPrmOk)
            return;   // after the first error answers are awaited but not used
        // A read answer too short for its value (such as L 4 with byte 3 0)
        // carries no value.
        const bool wide = vars[o.entry].typeCode == 8 || vars[o.entry].typeCode == 9;
        // Wide types need 12 bytes and the others 8: a 10-byte answer passes for type 7 but is an
        // error for type 9, even when the link reported success.
        if (!error && size < (wide ? 12u : 8u))
            error = frame::kResultAnswerSize;
        if (error) {
            fail(error, e);
            return;
        }
        e.value = link.DecodeValue(answer, size, vars[o.entry].typeCode, &e.raw);
        e.typeCode = uint8_t(vars[o.entry].typeCode);
        e.toRead = 0;
    };
    for (std::size_t i = 0; i < entries.size() && out.result == kPrmOk; ++i) {
        // A full window frees one place before the next request is queued.
        if (pending.size() >= std::size_t(kMaxOutstanding))
            awaitOldest();
        // The await above may just have recorded an error, so the result is tested again before
        // another read goes out.
        if (out.result != kPrmOk)
            break;
        int code = link.Lookup(entries[i].name, &vars[i]);
        if (code < 0) {
            // Lookup failures are reported above 200: a code of -3 becomes 203.
            fail(200 - code, entries[i]);
            break;
        }
        int ticket = 0;
        code = link.QueueRead(vars[i], &ticket);
        if (code != 0) {
            fail(code, entries[i]);
            break;
        }
        pending.push_back({ticket, i});
    }
    // Runs after an error too, so that no queued ticket is left without its Await.
    while (!pending.empty())
        awaitOldest();
    if (out.result != kPrmOk)
        return out;

    // Opening with "w" empties the file, so it waits until every value has arrived; a failed read
    // leaves the old file untouched.
    f = std::fopen(path, "w");
    if (!f) {
        out.result = kPrmCannotOpen;
        return out;
    }
    bool written = WriteSaveFile(f, entries);
    // fclose stands first so that it runs even after a failed write. It also reports errors that
    // appear only when buffered text is flushed.
    if (std::fclose(f) != 0 || !written)
        out.result = kPrmCannotOpen;
    return out;
}

ParamOutcome LoadParamFile(const char *path, ParamLink &link)
{
    ParamOutcome out;
    std::FILE *f = path ? std::fopen(path, "r") : nullptr;
    if (!f) {
        out.result = kPrmCannotOpen;
        return out;
    }
    std::vector<LoadValue> values;
    LookupFn lookup = [&link](const char *name, VarInfo *info) { return link.Lookup(name, info); };
    // Kept apart from out because a file error does not stop the load: the values delivered up to
    // then are still sent.
    ParamOutcome read;
    read.result = ReadLoadFile(f, lookup, &values, &read.errorCode, &read.line, &read.name);
    std::fclose(f);
    out.line = read.line;
    out.name = read.name;

    std::deque<int> pending;
    uint8_t answer[frame::kFrameCapacity];
    std::size_t size = 0;
    auto fail = [&](int code) {
        if (out.result == kPrmOk) {
            out.result = kPrmAccessError;
            out.errorCode = code;
        }
    };
    auto awaitOldest = [&] {
        int ticket = pending.front();
        pending.pop_front();
        int error = AwaitError(link, ticket, answer, &size);
        if (error)
            fail(error);
    };
    for (const WriteRun &run : PlanWriteRuns(values)) {
        if (out.result != kPrmOk)
            break;
        const LoadValue &first = values[run.first];
        // A run of one goes through the ticket window; a longer run is sent as one array starting
        // at its first variable's address.
        if (run.count == 1) {
            if (pending.size() >= std::size_t(kMaxOutstanding))
                awaitOldest();
            if (out.result != kPrmOk)
                break;
            int ticket = 0;
            int code = link.QueueWrite(first.var, first.raw, &ticket);
            if (code != 0) {
                fail(code);
                break;
            }
            pending.push_back(ticket);
        } else {
            std::vector<uint32_t> words(run.count);
            // Array elements are 32 bits wide, so only the low 32 bits of each raw value are sent.
            for (std::size_t i = 0; i < run.count; ++i)
                words[i] = uint32_t(values[run.first + i].raw);
            // This call returns its result directly and adds no ticket. Single writes queued
            // earlier may still be unanswered at this point.
            int code = link.WriteArray(first.var.address, words.data(), words.size());
            if (code != 0)
                fail(code);
        }
    }
    while (!pending.empty())
        awaitOldest();
    // An access error takes precedence; the file's own error is reported only when every write
    // succeeded.
    if (out.result == kPrmOk && read.result != kPrmOk) {
        out.result = read.result;
        out.errorCode = read.errorCode;
    }
    return out;
}

}  // namespace tavi::params
