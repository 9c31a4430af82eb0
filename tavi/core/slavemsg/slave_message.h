// Slave messages: the message frames and poll answers that carry them, the
// duplicate and gap check of their ids, what a message's flags ask for, and
// the texts the library composes around them. Pure: the reader thread feeds
// frames in and carries out the decisions (queueing, composing, pushing).
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <vector>

#include "tavi/core/database/db_records.h"
#include "tavi/core/frame/frame_codec.h"
#include "tavi/core/slavemsg/message_format.h"

namespace tavi::slavemsg {

constexpr int kMaxWords = 8;
// Statistics code counted for a dropped duplicate or a given-up gap.
constexpr int kStatDuplicate = 20;
// A slave at this protocol level or above acknowledges by message id.
constexpr int kIdAckProtocolLevel = 16;

// Message flags of a message record.
constexpr uint32_t kFlagColourMask = 0x1F;
constexpr uint32_t kFlagCompose = 0x100;
constexpr uint32_t kFlagMessageBox = 0x200;
constexpr uint32_t kFlagBeepMask = 0x400 | 0x800;
constexpr uint32_t kFlagTimeInCaption = 0x1000;
constexpr uint32_t kFlagSaveParams = 0x10000;
constexpr uint32_t kFlagLoadParams = 0x20000;

// ---- message frames ('U') -------------------------------------------------
// [0x55, L, slave | status, number low, number high, id, words (LE32)..., sum]
struct MessageFrame {
    int slave = 0;
    int number = 0;          // 1 = the first entry of the message table
    bool hasId = false;      // L >= 6
    uint8_t id = 0;
    int wordCount = 0;       // (L - 6) / 4, at most 8, only whole words before the checksum
    uint32_t words[kMaxWords] = {};   // words past wordCount are 0
};
// Decodes a sound frame of `size` bytes (size == L + 1). False when it is no
// message frame or too short to hold a message number (L < 5).
bool DecodeMessageFrame(const uint8_t *frame, std::size_t size, MessageFrame *out);

// Builds a message frame as the library forwards it to its Local Net clients
// (number, sequence byte, `count` words, 0..8; null words give zeros).
void BuildMessageFrame(frame::ControllerFrame &f, int slave, int number, uint8_t sequence,
                       const uint32_t *words, int count);

// ---- answers to the polling of the message number ------------------------
struct PollAnswer {
    enum Kind { kNone, kStateChange, kMessage } kind = kNone;
    int group = 0;           // state change: byte 3
    uint16_t bits = 0;       // state change: bytes 5, 6
    int number = 0;          // message: bytes 5, 6
};
// Decodes the read answer of the message number variable. False for an
// error answer or one too short for the value.
bool DecodePollAnswer(const uint8_t *answer, std::size_t size, PollAnswer *out);

// ---- state-change damping --------------------------------------------------
// After a state change or a message of a slave, the next three poll answers of
// the same slave are skipped.
class PollDamping {
public:
    // True when this answer of `slave` is to be skipped (counts down).
    bool Skip(int slave);
    void Arm(int slave);
    void SetLastSlave(int slave) { last_ = slave; }

private:
    int countdown_ = 0;
    int last_ = -1;
};

// ---- duplicate and gap check ----------------------------------------------
struct IdDecision {
    bool deliver = false;
    bool sendAck = false;        // acknowledge frame with the id (level >= 16)
    bool countStatistics = false;// statistics code 20
    bool requestRepeat = false;  // ask the slave to resend
    bool giveUp = false;         // write -1 to the repeat variable; history was cleared
};

// One slave's id state. Slaves of protocol level 16 or more are acknowledged
// and only an id equal to the last one is a duplicate; older slaves keep a
// history of ids (the size of their print id buffer) and an expected id.
class MessageIdFilter {
public:
    explicit MessageIdFilter(int historySize = 1);
    void Reset();                     // link opened, settings changed, gap given up
    void SetHistorySize(int size);    // clears
    // remoteNetOpen: no acknowledgement goes out while a Remote Net link is open.
    IdDecision Check(uint8_t id, int protocolLevel, bool remoteNetOpen);

private:
    std::vector<uint16_t> history_;   // 0xFFFF = empty
    int write_ = 0;
    int lastStored_ = -1;
    int expected_ = 0;
    int gaps_ = 0;
    int lastId_ = -1;                 // level >= 16
};

// ---- delivery --------------------------------------------------------------
struct DeliveryPlan {
    enum ParamFile { kNoParamFile, kSave, kLoad } paramFile = kNoParamFile;
    bool compose = false;
    bool messageBox = false;
    bool beep = false;
    bool timeInCaption = false;
    int colourIndex = 0;
};
DeliveryPlan PlanDelivery(uint32_t flags);

// Kind of the data a message was expanded with (marker of its caption).
enum DataKind { kNoData = 0, kFrameWords = 1, kReadValues = 2 };

// Expands the message text: kind 0 with four zeros, kind 1 with the frame's
// 8 words, kind 2 with the first six read values (values[i] raw, converted by
// the parameter address words of the record). out: kExpandedTextSize bytes.
void ExpandMessage(const RvxMessage &msg, DataKind kind, const uint32_t *words, char *out,
                   std::size_t size);

// "%d/%m/%y %H:%M:%S " of a local time.
void FormatTimeStamp(const std::tm &t, char *out, std::size_t size);
// Caption of a composed message: marker (blank, 0x10, 0x13 by data kind),
// time text, slave number and ':'.
void FormatCaption(DataKind kind, const char *timeText, int slave, char *out, std::size_t size);
// Caption of the message box.
void FormatBoxCaption(int slave, const char *timeText, char *out, std::size_t size);

// Everything a delivery needs of one message: what its flags ask for, its
// text (or, when errorText is given, that text with colour 1), its colour
// from the message palette, the caption of a composed text and of a message
// box. nowText is the current "%d/%m/%y %H:%M:%S " (used with flag 0x1000).
struct PreparedMessage {
    DeliveryPlan plan;
    char text[kExpandedTextSize];
    int colourIndex = 0;
    uint32_t colour = 0;
    char caption[64];
    char boxCaption[96];
};
void PrepareMessage(const RvxMessage &msg, int slave, DataKind kind, const uint32_t *words,
                    const char *errorText, const char *nowText, PreparedMessage *out);

// Texts of the library's own reports (colour 1). linkErrorName: the short
// name of the link error; relayed appends " R".
void FormatSlaveStopped(const char *timeText, int slave, const char *linkErrorName, bool relayed,
                        char *out, std::size_t size);
void FormatParameterStopped(const char *timeText, int slave, int parameter,
                            const char *linkErrorName, bool relayed, char *out, std::size_t size);
void FormatOutOfRange(const char *timeText, int number, int slave, char *out, std::size_t size);
void FormatOverrun(int slave, char *out, std::size_t size);

}  // namespace tavi::slavemsg
