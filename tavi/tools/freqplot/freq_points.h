// Frequency point list files: the frequencies a sweep measures, read from text.
//
//   / comment           (a line beginning with '/'; empty lines are skipped)
//   100                 one frequency in Hz
//   1 1000 0.5          f1 f2 step: f1, f1 10^step, f1 10^(2 step), ... below f2, then f2
//
// The list is sorted, and of two neighbours closer than 1e-9 Hz only the
// later one stays.
#pragma once
#include <cstddef>
#include <vector>

namespace tavi {

// Most frequencies one list may give (a sweep of more is not meant).
constexpr size_t kMaxFrequencyPoints = 100000;

enum FrequencyPointsResult : int {
    kPointsOpenError = -1,
    kPointsOrderError = -2,   // f1 not below f2
    kPointsSyntaxError = -3,  // a line that is no list line, or a frequency or step not above 0
};

// Reads the list in path into points. Returns the number of points (>= 0),
// or one of the results above; on failure points keeps what it held.
// message (when not null) gets the result text, cut to messageSize.
int ReadFrequencyPoints(const char *path, std::vector<double> &points, char *message, size_t messageSize);

}  // namespace tavi
