// Reading a history file back (the viewer's side of the format, and what
// the tests check the recorder against).
#pragma once
#include "tavi/core/history/history_record.h"

#include <cstdint>
#include <vector>

namespace tavi {

enum class HistoryFileError {
    None,
    CannotOpen,
    TooShort,        // shorter than the count and the tag
    BadTag,
    PartialRecord,   // the records do not fill whole 36-byte slots
    CountMismatch,   // the count names more or fewer records than the file holds
};

struct HistoryFile {
    uint32_t count = 0;     // as stored: 0 for a continuously written file
    bool continuous = false;
    std::vector<HistoryRecord> records;
};

// Parses a whole file image. A count of 0 stands for a file written
// continuously, which holds any number of whole records; any other count
// must match the records that follow exactly.
HistoryFileError ParseHistoryFile(const unsigned char *bytes, std::size_t size, HistoryFile &out);
HistoryFileError ReadHistoryFile(const char *path, HistoryFile &out);

}  // namespace tavi
