// The record's files: one raw data file per variable, the index
// "ghxp.rec", the record package ".gpp" and the "Time(sec)" text table;
// the gathering of a variable's samples from the sample buffer and the
// time alignment of a group of sessions.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tavi/tools/record/record_session.h"

namespace tavi::record {

constexpr const char *kIndexFileName = "ghxp.rec";
constexpr const char *kDataFilePrefix = "trivok";
constexpr uint32_t kPackageMagic = 0x13AF4522u;
constexpr int kMaxPackageStructs = 99;
constexpr int kTextColumn = 20;

extern const uint32_t kRecordColours[16];

#pragma pack(push, 1)
struct RecIndexHeader {
    int32_t count = 0;
    int32_t zero = 0;
    int32_t samples = 0;
    uint8_t reserved[4] = {};
    double dt = 0.0;
};
struct PlotStruct {
    char file[60] = {};
    char caption[30] = {};
    uint8_t reserved[6] = {};
    double scale = 1.0;
    int32_t bytesPerSample = 2;
    int32_t isFloat = 0;
    int32_t colour = 0;
    uint8_t reserved2[4] = {};
};
#pragma pack(pop)
static_assert(sizeof(RecIndexHeader) == 24);
static_assert(sizeof(PlotStruct) == 120);
static_assert(offsetof(PlotStruct, caption) == 60 && offsetof(PlotStruct, scale) == 96 &&
              offsetof(PlotStruct, bytesPerSample) == 104 && offsetof(PlotStruct, colour) == 112);

// "trivok%02ld_%ld.dat" for the slave and the 1-based position.
std::string DataFileName(int slave, int position);

// One variable of an index.
struct IndexEntry {
    std::string file;
    std::string caption;
    int words = 1;
    bool isFloat = false;
};

// Writes the index: 0, 3 (not created) or 4 (not written).
int WriteRecordIndex(const std::string &path, int32_t samples, double dt,
                     const std::vector<IndexEntry> &entries);

// Reads an index: the count, or -1 with the failure's text in error. At
// most 99 structures are taken; names are terminated and the counts checked.
int ReadRecordIndex(const std::string &path, RecIndexHeader *header,
                    std::vector<PlotStruct> *plots, std::string *error);

// Builds the package from the index in folder (empty: the current one):
// 0, or -1 with the failure's text in error (memoryError set for an
// allocation failure). The package takes the index's last-write time.
int WriteRecordPackage(const std::string &package, const std::string &folder, std::string *error,
                       bool *memoryError);

// A variable's samples in file order: oldest first (after a wrap the
// oldest whole sample follows the write position), skip samples left out,
// a 2-word value low word first, a state its bit; zeroHigh clears the high
// word. Returns the words (words x count).
std::vector<uint16_t> GatherVariable(const std::vector<uint16_t> &buffer, int wordsPerSample,
                                     bool wrapped, std::size_t writePos, int32_t count,
                                     int32_t skip, const RecVariable &v, bool zeroHigh);

// Index of sample i's first word in the buffer (time order).
std::size_t SampleIndex(std::size_t bufferWords, int wordsPerSample, bool wrapped,
                        std::size_t writePos, int64_t sample);

// A sample of a variable as the host sees it: 1 word signed (a state its
// bit), 2 words high first as a float or a signed 32-bit integer.
double DecodeSample(const uint16_t *sample, const RecVariable &v);

// One cell of the text table for a sample.
std::string FormatTextCell(const uint16_t *sample, const RecVariable &v);

// A line of 20-character columns ended by "\n"; a cell wider than its
// column runs on and is followed by one blank.
std::string FormatTextLine(const std::vector<std::string> &cells);

// Group alignment of the sessions of a group.
struct AlignMember {
    bool hasData = false;
    int32_t startTime = 0;
    bool wrappedCircular = false;
    int64_t totalReceived = 0;
    int32_t wanted = 0;
    // Out:
    int32_t skip = 0;
    bool dropped = false;        // time offset not a multiple of the rate
    int32_t offset = 0;          // the offset that was refused
};
void AlignGroup(std::vector<AlignMember> &members, int32_t rate);

}  // namespace tavi::record
