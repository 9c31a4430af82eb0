/*
 * Turns a history file back into records: ReadHistoryFile loads the bytes, and ParseHistoryFile
 * checks them and fills the result. The checks go from size to tag to whole records to count, and
 * records are decoded only after they all pass. The output is reset first, so a failure leaves it
 * empty.
 */
#include "tavi/core/history/history_file.h"

#include <cstdio>
#include <cstring>

namespace tavi {

HistoryFileError ParseHistoryFile(const unsigned char *bytes, std::size_t size, HistoryFile &out)
{
    out = HistoryFile();
    if (bytes == nullptr || size < kHistoryHeaderSize)
        return HistoryFileError::TooShort;
    if (std::memcmp(bytes + 4, kHistoryTag, kHistoryTagSize) != 0)
        return HistoryFileError::BadTag;
    const std::size_t body = size - kHistoryHeaderSize;
    // With 36-byte records, a body of 72 bytes holds two; one of 80 leaves 8 over and is refused.
    if (body % kHistoryRecordSize != 0)
        return HistoryFileError::PartialRecord;
    const std::size_t records = body / kHistoryRecordSize;
    const uint32_t count = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                           uint32_t(bytes[3]) << 24;
    if (count != 0 && count != records)
        return HistoryFileError::CountMismatch;
    out.count = count;
    out.continuous = count == 0;
    out.records.reserve(records);
    for (std::size_t i = 0; i < records; ++i)
        out.records.push_back(DecodeHistoryRecord(bytes + kHistoryHeaderSize + i * kHistoryRecordSize));
    return HistoryFileError::None;
}

HistoryFileError ReadHistoryFile(const char *path, HistoryFile &out)
{
    out = HistoryFile();
    std::FILE *f = path ? std::fopen(path, "rb") : nullptr;
    if (f == nullptr)
        return HistoryFileError::CannotOpen;
    std::vector<unsigned char> bytes;
    unsigned char block[65536];
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof block, f)) > 0)
        bytes.insert(bytes.end(), block, block + got);
    // fread returns 0 at the end and on an error alike, so ferror must tell them apart before the
    // stream is closed.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed)
        return HistoryFileError::CannotOpen;
    return ParseHistoryFile(bytes.data(), bytes.size(), out);
}

}  // namespace tavi
