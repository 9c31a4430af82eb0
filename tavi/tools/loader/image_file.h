// Program image files: text files of 16-bit words in hexadecimal, one per
// line, optionally split into segments by "$ address" lines, and closed by
// an attribute line ("/tag name checksum size date date date hour minute
// second") within the file's last 100 bytes.
//
// The parser works on the file's bytes as they stand (the file is read in
// binary mode, so LF, CRLF and CR line ends read alike and the 100-byte tail
// is exact). Every field is width-limited and every length taken from the
// file is checked before use; a malformed file gives a result code, never a
// partial image.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tavi/core/database/rev_line.h"

namespace tavi::loader {

// Results of reading an image (0 is success).
enum ImageResult {
    kImageOk = 0,
    kImageOpenFail = -1,
    kImageVersionError = -2,    // attribute line, sum or size wrong, malformed line
    kImageTooBig = -4,
    kImageNoMemory = -5,
    kImageBadExtension = -6,
    kImageTooManySections = -7,
};

constexpr int kMaxImageSegments = 10;
// Longest line of an image file, without its line end.
constexpr std::size_t kMaxImageLine = 98;

struct ImageSegment {
    uint32_t start = 0;   // flash address of the segment's first word
    uint32_t first = 0;   // index of its first word in ProgramImage::words
    uint32_t count = 0;   // words
};

struct ProgramImage {
    std::vector<uint16_t> words;            // the data words, in file order
    std::vector<ImageSegment> segments;     // empty: one block at the kind's start
    ProgramAttributes attrs{};
    // What the data gave, for the message when it disagrees with the
    // attribute line.
    uint32_t computedSum = 0;
    int32_t countedWords = 0;
    // Image word i, or 0 beyond the data (the image buffer is zero-filled).
    uint16_t Word(std::size_t i) const { return i < words.size() ? words[i] : 0; }
};

// Parses an image held in memory. With readData the words and segments are
// read and checked against the attribute line (at most largestWords words,
// else kImageTooBig); without it only the attribute line is read.
int ParseImage(const char *text, std::size_t size, bool readData, int32_t largestWords,
               ProgramImage *image);

// Reads an image file in binary mode and parses it. kImageOpenFail when it
// cannot be opened or read; kImageTooBig when the file is far larger than an
// image of largestWords words can be (so a wrong file is not read whole).
int ReadImageFile(const char *path, bool readData, int32_t largestWords, ProgramImage *image);

// kImageOk when the file name's extension (after its last '.') equals ext
// without regard to case, else kImageBadExtension (also without a '.').
int CheckImageExtension(const char *path, const char *ext);

// The text shown for a reader result, formatted with the largest size; an
// empty string for success and unknown codes.
std::string ImageResultText(int result, int32_t largestWords);

// The 32-bit wrapping sum of words as unsigned 16-bit numbers.
uint32_t ImageChecksum(const uint16_t *words, std::size_t count);

}  // namespace tavi::loader
