/*
 * Converts the dialog's position, history and port text to one byte vector and back; reading and
 * writing the file itself is left to the caller. Numbers and texts pass through small helper
 * pairs, and both directions must walk the fields in the same order because nothing in the data
 * marks where a field starts. Decoding works from the front and leaves what the input is too short
 * for at the struct's defaults.
 */
#include "tavi/windows/socketterm/socdlg_file.h"

#include <cstring>

#include "tavi/core/text/text.h"

namespace tavi {

namespace {

void PutInt(std::vector<std::uint8_t> &out, std::int32_t v)
{
    const std::uint32_t u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
}

void PutText(std::vector<std::uint8_t> &out, const char *text)
{
    char field[kNetSetupEntrySize] = {};
    CopyText(field, sizeof field, text);
    out.insert(out.end(), field, field + sizeof field);
}

std::int32_t GetInt(const std::uint8_t *p)
{
    // Each byte is widened to unsigned before its shift, since a byte of 0x80 or more shifted by
    // 24 would not fit a signed int.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                     static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}

std::string GetText(const std::uint8_t *p)
{
    const char *c = reinterpret_cast<const char *>(p);
    return std::string(c, BoundedLength(c, kNetSetupEntrySize));
}

}  // namespace

std::vector<std::uint8_t> EncodeNetSetupFile(std::int32_t left, std::int32_t top,
                                             const std::vector<std::string> &history, const char *port)
{
    std::vector<std::uint8_t> out;
    PutInt(out, left);
    PutInt(out, top);
    const std::int32_t count = static_cast<std::int32_t>(history.size());
    PutInt(out, count);
    // With 0 or 51 entries the count is still written but no entries follow. The decoder makes the
    // same test, so both sides then place the port text at byte 12.
    if (count >= 1 && count <= kNetSetupHistory)
        for (const std::string &h : history)
            PutText(out, h.c_str());
    PutText(out, port);
    return out;
}

NetSetupFile DecodeNetSetupFile(const std::uint8_t *bytes, std::size_t size)
{
    NetSetupFile f;
    if (size < 8)
        return f;
    f.hasPosition = true;
    f.left = GetInt(bytes);
    f.top = GetInt(bytes + 4);
    if (size < 12)
        return f;
    std::int32_t count = GetInt(bytes + 8);
    std::size_t pos = 12;
    if (count >= 1 && count <= kNetSetupHistory) {
        for (std::int32_t i = 0; i < count && pos < size; ++i) {
            // A short last entry still gives what it holds.
            std::uint8_t entry[kNetSetupEntrySize] = {};
            // With 150 bytes and a count of 2, the second entry gets the 18 bytes left and zeros
            // behind them; pos then equals size, so no port is read.
            const std::size_t got = size - pos < kNetSetupEntrySize ? size - pos : kNetSetupEntrySize;
            std::memcpy(entry, bytes + pos, got);
            f.history.push_back(GetText(entry));
            pos += got;
        }
    }
    if (pos + kNetSetupEntrySize <= size) {
        f.hasPort = true;
        f.port = GetText(bytes + pos);
    }
    return f;
}

std::int32_t ClampDialogCoordinate(std::int32_t value, std::int32_t screen)
{
    // The upper limit comes first so that a tiny screen still ends at 0: for a screen of 80 the
    // limit is -20, which the last line raises to 0.
    if (value > screen - 100)
        value = screen - 100;
    return value < 0 ? 0 : value;
}

}  // namespace tavi
