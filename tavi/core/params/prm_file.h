// Parameter files (".prm"): a slave names one in a message and the library
// saves the listed variables into it or loads them back from it.
//
// One line per variable: the name padded with blanks to column 30, then
// "= <value>;" (a whole number, or "%g" with its exponent shortened: 1e5),
// then " // HexValue=" and the raw bits (4 hex digits for 16-bit variables,
// 16 for 64-bit ones, else 8). Empty lines, lines of one character and lines
// starting with '/' are comments. Numbers are written and read the same way
// whatever locale the host process set.
//
// Everything here is pure; the worker thread of an operation runs the reads
// and writes it plans.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace tavi::params {

constexpr std::size_t kMaxLine = 140;      // characters of a line that count
constexpr int kMaxEntries = 1000;          // names of one save, values of one run
constexpr std::size_t kNameSize = 32;      // a name of a save entry: 31 characters
constexpr int kValueColumn = 30;

// Results of a save or a load.
constexpr int kPrmOk = 0;
constexpr int kPrmCannotOpen = 1;
constexpr int kPrmBadLine = 2;             // a line without a name or a value
constexpr int kPrmAccessError = 3;         // code in the error output
constexpr int kPrmNoMemory = 4;
constexpr int kPrmTooManyNames = 5;

// Error code of a name a save entry cannot hold (the name is unknown to every
// slave, as a lookup would say).
constexpr int kNameUnknown = 201;

// ---- the path -------------------------------------------------------------
// The file a slave message names: a plain file name inside the slave's
// folder. A name without '.' gets ".prm". Names with a separator, a drive
// letter or made of dots are refused (false, out empty): a slave cannot reach
// files outside its folder.
bool ParamFilePath(const char *slaveDir, const char *name, char *out, std::size_t size,
                   char separator = '\\');

// ---- numbers and lines ----------------------------------------------------
// The value part's number: whole when it survives a round trip through a
// 32-bit integer, else "%g" without '+' and leading zeros in the exponent.
void FormatPrmNumber(double value, char *out, std::size_t size);
// One whole line with its newline. type: 1 16-bit, 8 and 9 64-bit, others 32.
std::string FormatPrmLine(const char *name, double value, int typeCode, uint64_t raw);

// Reads lines of any length; each line gives its first kMaxLine characters
// (the end-of-line characters removed) and whether it was longer.
class LineReader {
public:
    explicit LineReader(std::FILE *f) : f_(f) {}
    bool Next(std::string *line, bool *tooLong);
    int LineNumber() const { return line_; }

private:
    std::FILE *f_;
    int line_ = 0;
};

// Comment lines as a save sees them: empty, one character, or '/' first.
bool IsCommentLine(const std::string &line);
// The name a save takes from a line: its first word, cut at '='.
std::string SaveNameOfLine(const std::string &line);

// A line of a file to load, split into tokens of letters, digits and
// "_+-.[]"; everything else separates.
struct LoadLine {
    std::string name;
    std::string value;
    bool hasHex = false;         // the line holds "HexValue="
    uint64_t hex = 0;            // the digits after it
};
enum class LoadLineKind { kComment, kValue, kBroken };
LoadLineKind ParseLoadLine(const std::string &line, LoadLine *out);

// The raw bits a value line gives a variable of the type: the "HexValue="
// bits when there are some, else the value text by type (9 a double, 8 "0x"
// hex or a number made a 64-bit integer, 3 a float, others "0x" hex or a
// number cut to a 32-bit integer). False when the text is no number.
bool ParseLoadValue(const LoadLine &line, int typeCode, uint64_t *raw);

// The value of raw bits of a type, as a save writes it.
double ValueOfRaw(uint64_t raw, int typeCode);

// ---- save -----------------------------------------------------------------
struct SaveEntry {
    char name[kNameSize];
    double value = 0;
    int32_t line = 0;
    uint8_t toRead = 1;
    uint8_t typeCode = 0;
    uint64_t raw = 0;
};
// Reads the names of a file to save: kPrmOk, kPrmTooManyNames (a 1001st
// name), kPrmAccessError with kNameUnknown and the name for a name too long
// for an entry. *line receives the number of lines read.
int ReadSaveNames(std::FILE *f, std::vector<SaveEntry> *entries, int *errorCode, int *line,
                  std::string *name);
// Writes the lines of the entries.
bool WriteSaveFile(std::FILE *f, const std::vector<SaveEntry> &entries);

// ---- load -----------------------------------------------------------------
// What the database says of a name: 0 with the type code, address word and
// element step, or a negative lookup code.
struct VarInfo {
    int typeCode = 0;
    uint32_t address = 0;
    int elementStep = 1;
};
using LookupFn = std::function<int(const char *name, VarInfo *info)>;

struct LoadValue {
    std::string name;
    int line = 0;
    VarInfo var;
    uint64_t raw = 0;
};
// Reads a file to load into values: kPrmOk, kPrmBadLine (a line without both
// tokens, a value that is no number, or a line over 140 characters),
// kPrmAccessError with 200 minus the lookup code. *line: lines read; *name:
// the last name.
int ReadLoadFile(std::FILE *f, const LookupFn &lookup, std::vector<LoadValue> *values,
                 int *errorCode, int *line, std::string *name);

// Values written together: one value goes as a single write, more as one
// array write of 32-bit words from the first address.
struct WriteRun {
    std::size_t first = 0;   // index into the values
    std::size_t count = 0;
    bool wide = false;       // one 64-bit value (message code 15)
};
// Consecutive values (each address one element step after the previous)
// form runs of at most 1000; a 64-bit value always stands alone.
std::vector<WriteRun> PlanWriteRuns(const std::vector<LoadValue> &values);

// The error of an awaited answer of a save or a load: 0, link result + 100,
// 400 + the slave's error code (answer of L 4 whose byte 3 is not 0: with 0
// it is a write's success), or 261 (boot mode).
int AnswerError(int linkResult, const uint8_t *answer, std::size_t size);

}  // namespace tavi::params
