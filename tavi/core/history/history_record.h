// One record of the traffic history and the layout of the history file.
//
// A record is 36 bytes, little-endian, and has the same layout in memory and
// in the file, so the recorder writes its ring straight to disk. The file is
// a 4-byte record count (0 while it is written continuously), a 30-byte tag
// without terminator, then the records oldest first.
#pragma once
#include <cstddef>
#include <cstdint>

namespace tavi {

struct HistoryRecord {
    uint32_t mode;     // requests: the request mode (low byte 1 or 2 once marked); 0 otherwise
    uint32_t tag;      // requests and their answers: the request tag; 0 otherwise
    int16_t id;        // slave * 256 + start byte or ring position; -1 without a request
    uint16_t kind;     // see the kind constants below
    uint32_t address;  // address (bit 24: alternate space) or an answer's error/first byte
    uint32_t value1;
    uint32_t value2;
    uint32_t slave;    // frame byte 2 & 0x1F
    uint32_t time;     // seconds, minutes, hours, day of month (bits 0-7, 8-15, 16-23, 24-31)
    uint32_t date;     // month (bits 0-3), 1/4096 s ticks (4-15), year (16-31); all ones for state changes
};

static_assert(sizeof(HistoryRecord) == 36, "history record is 36 bytes");
static_assert(offsetof(HistoryRecord, mode) == 0, "record layout");
static_assert(offsetof(HistoryRecord, tag) == 4, "record layout");
static_assert(offsetof(HistoryRecord, id) == 8, "record layout");
static_assert(offsetof(HistoryRecord, kind) == 10, "record layout");
static_assert(offsetof(HistoryRecord, address) == 12, "record layout");
static_assert(offsetof(HistoryRecord, value1) == 16, "record layout");
static_assert(offsetof(HistoryRecord, value2) == 20, "record layout");
static_assert(offsetof(HistoryRecord, slave) == 24, "record layout");
static_assert(offsetof(HistoryRecord, time) == 28, "record layout");
static_assert(offsetof(HistoryRecord, date) == 32, "record layout");
#if defined(__BYTE_ORDER__)
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the ring is written to the history file as it lies in memory");
#endif

constexpr std::size_t kHistoryRecordSize = 36;
constexpr std::size_t kHistoryTagSize = 30;
constexpr std::size_t kHistoryHeaderSize = 4 + kHistoryTagSize;  // count, then tag
extern const char kHistoryTag[kHistoryTagSize + 1];               // the 30 tag bytes

// Record kinds. A request record carries its message code (0 to 255).
constexpr uint16_t kHistoryAnswer = 0x100;            // + the request's code (+ flags below)
constexpr uint16_t kHistoryAnswerBadLength = 1024;    // added: the length does not fit the request
constexpr uint16_t kHistoryAnswerUnexpected = 0x4000; // added: the request expects no answer
constexpr uint16_t kHistoryAnswerUnmatched = 0x100 + 512;   // no request record with its id
constexpr uint16_t kHistoryMessageFrame = 0x100 + 3;        // 'U' message announcement
constexpr uint16_t kHistoryStateFrame = 0x100 + 2050;       // 'D' to 'G' state frames
constexpr uint16_t kHistoryLinkError = 0x2100;
constexpr uint16_t kHistoryStateChange = 258;

// 36 bytes of a file to a record and back (explicit little-endian).
HistoryRecord DecodeHistoryRecord(const unsigned char *bytes);
void EncodeHistoryRecord(const HistoryRecord &record, unsigned char *bytes);

// What a record's kind says.
enum class HistoryKindClass {
    Request,         // code: the message code
    Answer,          // code: the request's code; badLength / unexpected as flagged
    UnmatchedAnswer, // no request record was found for it
    MessageFrame,
    StateFrame,
    LinkError,
    StateChange,
    Unknown,
};

struct HistoryKindInfo {
    HistoryKindClass kindClass;
    int code;          // message code of the request (Request, Answer), else -1
    bool badLength;    // Answer: its length does not fit the request
    bool unexpected;   // Answer: the request expects no answer
};

HistoryKindInfo ClassifyHistoryKind(uint16_t kind);

// Local time of a record: the packed time and date words.
struct HistoryTimeStamp {
    int year;     // full year, e.g. 2024
    int month;    // 1 to 12
    int day;      // 1 to 31
    int hour;
    int minute;
    int second;
    int ticks;    // 1/4096 s, 0 to 4095
};

uint32_t PackHistoryTime(const HistoryTimeStamp &t);
uint32_t PackHistoryDate(const HistoryTimeStamp &t);
// False for records without a time stamp (state changes).
bool UnpackHistoryTimeStamp(uint32_t time, uint32_t date, HistoryTimeStamp &out);

// Sub-second ticks (1/4096 s) of a counter running at frequency counts per
// second: the counter's phase within its second, in integer arithmetic.
int HistoryTicks(uint64_t count, uint64_t frequency);

}  // namespace tavi
