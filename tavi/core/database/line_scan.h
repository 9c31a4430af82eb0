// Reading the text files of a configuration folder: a line reader that
// accepts every line end (LF, CRLF, CR) and never grows without bound, and a
// field scanner with the field rules of the tool chain's files (blank
// separated words, hexadecimal fields of limited width, decimal and floating
// numbers). A field that cannot be read ends the scan, as with the formatted
// input of C.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

namespace tavi {

class LineReader {
public:
    // Longest line kept; the rest of a longer line is read and dropped.
    static constexpr std::size_t kMaxLine = 4096;

    explicit LineReader(std::FILE *f) : f_(f) {}

    // Next line without its line end; false at the end of the file. A line
    // is cut at a NUL byte.
    bool Next(std::string &line);
    // Number of the line last returned, the first being 1.
    int LineNumber() const { return line_; }

private:
    std::FILE *f_;
    int line_ = 0;
};

// The comment and blank rule of the configuration, variable, state, label
// and message files: a line of at most one character, or one that begins
// with "/", holds no data.
bool IsSkippedLine(const std::string &line);

class FieldScanner {
public:
    explicit FieldScanner(const char *text) : p_(text) {}

    // A blank-separated word (the caller decides whether a long one is cut
    // or refused).
    bool Word(std::string &out);
    // A decimal integer with optional sign, saturated to the 32-bit range.
    bool Long(int32_t &out);
    // A hexadecimal number of at most width characters (sign and "0x"
    // included), as the tool chain writes it.
    bool Hex(uint32_t &out, int width);
    // A floating-point number.
    bool Double(double &out);
    // Text not yet scanned.
    const char *Rest() const { return p_; }

private:
    void SkipBlanks();
    const char *p_;
};

}  // namespace tavi
