// Result codes of the library and their texts, the task result texts, and
// the colour tables that windows and host messages share.
#pragma once
#include <cstddef>
#include <cstdint>

namespace tavi {

// Bit of a result relayed by the local server of another library instance.
constexpr int kRelayedResult = 0x40000000;
// Bits that carry the code itself.
constexpr int kResultCodeMask = 0x00FFFFFF;

// Size of every result text buffer (GetErrorStr's text included): a text
// never takes more than this, terminator included.
constexpr std::size_t kResultTextSize = 300;
// Longest piece of a caller's name that goes into a text.
constexpr std::size_t kResultNameMax = 99;

// Where a result text finds a slave's name (read under the controller's
// database lock). Returns false when there is no name for that slave.
class SlaveNameSource {
public:
    virtual bool SlaveName(int slave, char *out, std::size_t size) const = 0;

protected:
    ~SlaveNameSource() = default;
};

// Writes the text of a result into out (size bytes, always terminated).
// Codes with a text of their own get it; others "Error %d". Negative results
// print the whole value; others are read from bits 0-23, and a relayed
// result gets " R" appended. The slave text is "%s(%ld)" with the slave's
// name and number when names is given and the slave lies in 0...31 (the name
// is empty when the slave has none: "(5)"), else "slave %ld".
void FormatResultText(int result, const char *name, int slave, char *out, std::size_t size,
                      const SlaveNameSource *names);

// Texts of controller task results: 702, 704, 705 have their own; a result
// of 800 or more is the text of result - 300 (no name, no controller); any
// other result leaves out unchanged.
void FormatTaskResultText(int result, int slave, char *out, std::size_t size);

// The 40-entry message palette (palette-relative colours 0x02BBGGRR).
constexpr int kMessagePaletteSize = 40;
std::uint32_t MessagePaletteColour(int index);  // entry 0 outside 0..39

// The mode colour of bits 4-7 of a slave's mode byte.
std::uint32_t GetNibbleColour(unsigned char byte);

}  // namespace tavi
