/*
 * Converts traffic records between their 36-byte little-endian form and a struct, and packs and
 * takes apart the combined fields in them. Decoding and encoding mirror each other offset by
 * offset, so a layout change must touch both. The kind classifier undoes the sums that build an
 * answer's kind, and the time functions put a local time into two words and get it back. Nothing
 * here keeps state, so calls may come in any order.
 */
#include "tavi/core/history/history_record.h"

namespace tavi {

const char kHistoryTag[kHistoryTagSize + 1] = "--- RVX history AA$S@1122-))((";
static_assert(sizeof(kHistoryTag) == 31, "the tag is 30 bytes");

namespace {

// Each byte is widened to 32 bits before its shift; p[3] << 24 as a plain int could reach the sign
// bit.
uint32_t Get32(const unsigned char *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t Get16(const unsigned char *p)
{
    return uint16_t(p[0] | p[1] << 8);
}

void Put32(unsigned char *p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

void Put16(unsigned char *p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

}  // namespace

HistoryRecord DecodeHistoryRecord(const unsigned char *b)
{
    HistoryRecord r;
    r.mode = Get32(b + 0);
    r.tag = Get32(b + 4);
    r.id = int16_t(Get16(b + 8));
    r.kind = Get16(b + 10);
    r.address = Get32(b + 12);
    r.value1 = Get32(b + 16);
    r.value2 = Get32(b + 20);
    r.slave = Get32(b + 24);
    r.time = Get32(b + 28);
    r.date = Get32(b + 32);
    return r;
}

void EncodeHistoryRecord(const HistoryRecord &r, unsigned char *b)
{
    Put32(b + 0, r.mode);
    Put32(b + 4, r.tag);
    Put16(b + 8, uint16_t(r.id));
    Put16(b + 10, r.kind);
    Put32(b + 12, r.address);
    Put32(b + 16, r.value1);
    Put32(b + 20, r.value2);
    Put32(b + 24, r.slave);
    Put32(b + 28, r.time);
    Put32(b + 32, r.date);
}

HistoryKindInfo ClassifyHistoryKind(uint16_t kind)
{
    HistoryKindInfo info{HistoryKindClass::Unknown, -1, false, false};
    if (kind < kHistoryAnswer) {
        info.kindClass = HistoryKindClass::Request;
        info.code = kind;
        return info;
    }
    // These fixed kinds go first: 258 and 0x103 would otherwise pass the arithmetic below as plain
    // answers to codes 2 and 3.
    switch (kind) {
    case kHistoryAnswerUnmatched: info.kindClass = HistoryKindClass::UnmatchedAnswer; return info;
    case kHistoryMessageFrame: info.kindClass = HistoryKindClass::MessageFrame; return info;
    case kHistoryStateFrame: info.kindClass = HistoryKindClass::StateFrame; return info;
    case kHistoryLinkError: info.kindClass = HistoryKindClass::LinkError; return info;
    case kHistoryStateChange: info.kindClass = HistoryKindClass::StateChange; return info;
    default: break;
    }
    // Answers: 0x100 + the request's code (0 to 255) + at most one flag.
    // The codes 2 and 3 fall on the state change and message frame kinds
    // above; such answers are flagged as unexpected (those codes expect no
    // answer), so they never meet those kinds.
    uint16_t rest = uint16_t(kind - kHistoryAnswer);
    // The larger flag is tested first, since its sum also exceeds 1024. Kind 1290 leaves 1034, so
    // badLength is set and the code is 10.
    bool badLength = false, unexpected = false;
    if (rest >= kHistoryAnswerUnexpected) {
        unexpected = true;
        rest = uint16_t(rest - kHistoryAnswerUnexpected);
    } else if (rest >= kHistoryAnswerBadLength) {
        badLength = true;
        rest = uint16_t(rest - kHistoryAnswerBadLength);
    }
    // No message code exceeds 255, so info goes back as Unknown with code -1.
    if (rest > 255)
        return info;
    info.kindClass = HistoryKindClass::Answer;
    info.code = rest;
    info.badLength = badLength;
    info.unexpected = unexpected;
    return info;
}

uint32_t PackHistoryTime(const HistoryTimeStamp &t)
{
    return uint32_t(t.second & 0xFF) | uint32_t(t.minute & 0xFF) << 8 | uint32_t(t.hour & 0xFF) << 16 |
           uint32_t(t.day & 0xFF) << 24;
}

// Month 5 of 2024 with 2048 ticks packs to 0x07E88005.
uint32_t PackHistoryDate(const HistoryTimeStamp &t)
{
    return uint32_t(t.month & 0xF) | uint32_t(t.ticks & 0xFFF) << 4 | uint32_t(t.year & 0xFFFF) << 16;
}

bool UnpackHistoryTimeStamp(uint32_t time, uint32_t date, HistoryTimeStamp &out)
{
    // All ones can serve as the marker because its month bits would read 15. out stays untouched.
    if (date == 0xFFFFFFFFu)
        return false;
    out.second = int(time & 0xFF);
    out.minute = int(time >> 8 & 0xFF);
    out.hour = int(time >> 16 & 0xFF);
    out.day = int(time >> 24 & 0xFF);
    out.month = int(date & 0xF);
    out.ticks = int(date >> 4 & 0xFFF);
    out.year = int(date >> 16);
    return true;
}

int HistoryTicks(uint64_t count, uint64_t frequency)
{
    if (frequency == 0)
        return 0;
    // Taking the remainder first keeps the product small and the result below 4096: 2500 counts at
    // 1000 per second leave 500, which gives 2048.
    return int((count % frequency) * 4096 / frequency);
}

}  // namespace tavi
