/*
 * Reads a text image into words and segments and accepts it when its attribute line agrees with
 * the data. ReadImageFile limits the file's size, loads its bytes and hands them to ParseImage,
 * which runs ReadData over the data lines and then ParseRevLine for the attributes. ReadData
 * leaves its sum and word count in the image for ParseImage to compare with attrs. Failures travel
 * as ImageResult codes, including failed allocations of the byte and word buffers.
 */
#include "tavi/tools/loader/image_file.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>

#include "tavi/core/util/text_util.h"

namespace tavi::loader {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// One line of text[pos, size): its bytes up to the line end (LF, CRLF or
// CR) or a NUL byte; pos moves past the line end. False at the end of text.
struct Line {
    const char *p = nullptr;
    std::size_t n = 0;
};
bool NextLine(const char *text, std::size_t size, std::size_t &pos, Line &line)
{
    return NextTextLine(text, size, pos, &line.p, &line.n);
}

// A data line's word: up to four hexadecimal digits after leading blanks,
// with an optional sign and "0x" inside those four characters, as the tool
// chain's formatted input reads them; no number gives 0.
uint16_t DataWord(const Line &line)
{
    std::size_t i = 0;
    while (i < line.n && IsBlank(line.p[i]))
        ++i;
    // The four characters are counted after the blanks, and a sign or "0x" uses some of them up:
    // "12345" gives 0x1234 and "0x1F2" gives 0x1F.
    const std::size_t end = i + 4 < line.n ? i + 4 : line.n;
    bool neg = false;
    if (i < end && (line.p[i] == '+' || line.p[i] == '-'))
        neg = line.p[i++] == '-';
    // The prefix is skipped only when a digit follows inside the window; otherwise the leading 0
    // is read as the number and the x ends it.
    if (end - i >= 3 && line.p[i] == '0' && (line.p[i + 1] == 'x' || line.p[i + 1] == 'X') &&
        HexDigit(line.p[i + 2]) >= 0)
        i += 2;
    uint32_t v = 0;
    while (i < end && HexDigit(line.p[i]) >= 0)
        v = (v << 4) | static_cast<uint32_t>(HexDigit(line.p[i++]));
    // A minus sign gives the two's complement in 16 bits, so "-1" becomes 0xFFFF.
    return static_cast<uint16_t>(neg ? 0u - v : v);
}

// A segment line's address: from the third character on, blanks, an
// optional "0x" and 1 to 8 hexadecimal digits ending the number. False when
// there is none or it does not fit 32 bits.
bool SegmentAddress(const Line &line, uint32_t *address)
{
    // Skips the '$' and the one character after it without looking at that character.
    std::size_t i = 2;
    if (line.n <= i)
        return false;
    while (i < line.n && IsBlank(line.p[i]))
        ++i;
    if (i + 2 < line.n && line.p[i] == '0' && (line.p[i + 1] == 'x' || line.p[i + 1] == 'X'))
        i += 2;
    uint32_t v = 0;
    int digits = 0;
    while (i < line.n && HexDigit(line.p[i]) >= 0) {
        // Leading zeros count as digits too, so nine digits are refused even when the value would
        // fit.
        if (++digits > 8)
            return false;
        v = (v << 4) | static_cast<uint32_t>(HexDigit(line.p[i++]));
    }
    if (digits == 0)
        return false;
    *address = v;
    return true;
}

int ReadData(const char *text, std::size_t size, int32_t largestWords, ProgramImage *image)
{
    // A limit of zero or less becomes 0, so the first data word already gives kImageTooBig.
    const std::size_t limit = largestWords > 0 ? static_cast<std::size_t>(largestWords) : 0;
    try {
        // Reserves at most 0x100000 words up front, so a huge limit does not claim memory the file
        // may not need; beyond that the vector grows by itself.
        image->words.reserve(limit < 0x100000 ? limit : 0x100000);
    } catch (const std::bad_alloc &) {
        return kImageNoMemory;
    }
    std::size_t pos = 0;
    Line line;
    uint32_t sum = 0;
    while (NextLine(text, size, pos, line)) {
        // The first line starting with '/' ends the data. It is tested before the length, so
        // neither that line nor what follows is held to kMaxImageLine here.
        if (line.n > 0 && line.p[0] == '/')
            break;
        if (line.n > kMaxImageLine)
            return kImageVersionError;
        if (line.n > 0 && line.p[0] == '$') {
            if (image->segments.size() >= kMaxImageSegments)
                return kImageTooManySections;
            ImageSegment s;
            if (!SegmentAddress(line, &s.start))
                return kImageVersionError;
            // A segment's length is known only when the next one starts, so each '$' line closes
            // the segment before it. With 100 words, a second '$' line and 20 words, the segments
            // are first 0, count 100 and first 100, count 20. Two '$' lines in a row leave an
            // empty segment.
            s.first = static_cast<uint32_t>(image->words.size());
            if (!image->segments.empty())
                image->segments.back().count = s.first - image->segments.back().first;
            image->segments.push_back(s);
            continue;
        }
        if (image->words.size() >= limit)
            return kImageTooBig;
        // A line without a digit still adds a word of 0 and so counts toward the size the
        // attribute line must match.
        const uint16_t w = DataWord(line);
        try {
            image->words.push_back(w);
        } catch (const std::bad_alloc &) {
            return kImageNoMemory;
        }
        sum += w;
    }
    // No '$' line follows the last segment, so its count comes from the final number of words.
    if (!image->segments.empty()) {
        if (image->segments.front().first != 0)
            return kImageVersionError;  // data before the first segment line
        image->segments.back().count =
            static_cast<uint32_t>(image->words.size()) - image->segments.back().first;
    }
    image->computedSum = sum;
    image->countedWords = static_cast<int32_t>(image->words.size());
    return kImageOk;
}

}  // namespace

// Adds the same way as the running sum in ReadData, so equal words give equal sums; two words of
// 0xFFFF give 0x1FFFE.
uint32_t ImageChecksum(const uint16_t *words, std::size_t count)
{
    uint32_t sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum += words[i];
    return sum;
}

int ParseImage(const char *text, std::size_t size, bool readData, int32_t largestWords,
               ProgramImage *image)
{
    if (image == nullptr)
        return kImageVersionError;
    *image = ProgramImage{};
    // A null text is handled as an empty one, whatever size was passed.
    if (text == nullptr)
        size = 0;
    if (readData)
        if (int r = ReadData(text, size, largestWords, image)) {
            // ReadData stores the sum and count only at its successful end and attrs is not parsed
            // yet, so after this return those fields still hold their initial values.
            image->words.clear();
            image->segments.clear();
            return r;
        }
    if (ParseRevLine(text, size, &image->attrs) != 0)
        return kImageVersionError;
    if (readData && (image->countedWords != image->attrs.size ||
                     image->computedSum != image->attrs.checksum)) {
        // The data goes, but attrs, computedSum and countedWords stay, because ReadImageForCommand
        // prints both sides of the disagreement.
        image->words.clear();
        image->segments.clear();
        return kImageVersionError;
    }
    return kImageOk;
}

int ReadImageFile(const char *path, bool readData, int32_t largestWords, ProgramImage *image)
{
    if (image == nullptr)
        return kImageVersionError;
    *image = ProgramImage{};
    if (!readData) {
        // The data is not touched here, so largestWords plays no part.
        const int r = ReadRevLine(path, &image->attrs, -1, -1, -1);
        return r == 0 ? kImageOk : r == -1 ? kImageOpenFail : kImageVersionError;
    }
    std::FILE *f = path ? std::fopen(path, "rb") : nullptr;
    if (f == nullptr)
        return kImageOpenFail;
    // Stays -1 when the seek fails, so a failed seek and a failed ftell end in the same refusal
    // below.
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0)
        size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    if (size < 0) {
        std::fclose(f);
        return kImageOpenFail;
    }
    // A line holds at most 98 characters and its end; besides the data
    // lines an image has its segment lines and its attribute line. Allow
    // generous room for comment lines after the data.
    const uint64_t words = largestWords > 0 ? static_cast<uint64_t>(largestWords) : 0;
    // A limit of 1000 words allows (1000 + 10 + 2) * 100 + 65536 = 166736 bytes.
    const uint64_t cap = (words + kMaxImageSegments + 2) * (kMaxImageLine + 2) + 65536;
    if (static_cast<uint64_t>(size) > cap) {
        std::fclose(f);
        return kImageTooBig;
    }
    std::vector<char> bytes;
    try {
        bytes.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc &) {
        std::fclose(f);
        return kImageNoMemory;
    }
    const std::size_t got = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    // A short read is refused rather than parsed, since the attribute line is looked for at the
    // end of the bytes.
    if (got != bytes.size())
        return kImageOpenFail;
    return ParseImage(bytes.data(), bytes.size(), true, largestWords, image);
}

int CheckImageExtension(const char *path, const char *ext)
{
    if (path == nullptr || ext == nullptr)
        return kImageBadExtension;
    // Searches the whole path, so without a dot in the file name a dot in a folder name is found,
    // and the rest of the path is compared with ext.
    const char *dot = std::strrchr(path, '.');
    if (dot == nullptr)
        return kImageBadExtension;
    const char *a = dot + 1;
    const char *b = ext;
    // The casts matter because tolower is undefined for negative char values other than EOF.
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return kImageBadExtension;
    // Both must end together, so "bi" does not match "bin". ext is given without its dot.
    return (*a == '\0' && *b == '\0') ? kImageOk : kImageBadExtension;
}

// largestWords is used for kImageTooBig alone; other codes ignore it.
std::string ImageResultText(int result, int32_t largestWords)
{
    switch (result) {
    case kImageOpenFail: return "Fail to open file ";
    case kImageVersionError: return "Version Error";
    case kImageTooBig: {
        char text[64];
        std::snprintf(text, sizeof text, "File Size Too mach Big, Limit is %ld", static_cast<long>(largestWords));
        return text;
    }
    case kImageNoMemory: return "Fail to alocate memory";
    case kImageBadExtension: return "File name extention not correct";
    case kImageTooManySections: return "Too mach sections";
    default: return std::string();
    }
}

}  // namespace tavi::loader
