/*
 * Converts the two settings files between structs and byte vectors in memory. The encoders append
 * the placement first and then the fields in a fixed order, so the decoders can count their
 * offsets from kPlacementSize. Decoding starts from a struct filled with defaults and replaces
 * numbers outside their range, while texts get their closing zero both on writing and on reading.
 */
#include "tavi/tools/recwin/rec_files.h"

#include <cstring>
#include <string>

namespace tavi::recwin {
namespace {

void PutInt(std::vector<std::uint8_t> &out, std::int32_t v)
{
    // Shifting the unsigned value gives the same bytes on any machine: -2 is written as FE FF FF
    // FF.
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
}

std::int32_t GetInt(const std::uint8_t *p)
{
    // Each byte is widened to unsigned before its shift, so a top byte of 80 or more does not
    // shift into the sign of an int. Four bytes must be readable at p.
    return static_cast<std::int32_t>(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                                     std::uint32_t(p[3]) << 24);
}

void PutPlacement(std::vector<std::uint8_t> &out, const WindowPlacementRecord &p)
{
    std::uint8_t bytes[kPlacementSize];
    EncodePlacement(p, bytes);
    out.insert(out.end(), bytes, bytes + kPlacementSize);
}

bool TakePlacement(const std::uint8_t *data, std::size_t size, WindowPlacementRecord *out)
{
    // The error text is dropped; callers keep only whether the placement was good.
    std::string error;
    return DecodePlacement(data, size, out, &error);
}

// Terminates a text field at its last byte (and keeps what fits).
void Terminate(char *text, std::size_t size) { text[size - 1] = '\0'; }

}  // namespace

std::vector<std::uint8_t> EncodeRecTabFile(const RecTabFile &f)
{
    std::vector<std::uint8_t> out;
    out.reserve(kRecTabFileSize);
    PutPlacement(out, f.placement);
    PutInt(out, f.count);
    PutInt(out, f.selected);
    for (std::int32_t s : f.sessions)
        PutInt(out, s);
    return out;
}

RecTabFile DecodeRecTabFile(const std::uint8_t *data, std::size_t size)
{
    RecTabFile f;
    if (!data || size < kPlacementSize)
        return f;
    f.placementValid = TakePlacement(data, size, &f.placement);
    if (size >= kPlacementSize + 4) {
        f.count = GetInt(data + kPlacementSize);
        // The count is settled before the selection, which is checked against it: with a count of
        // 3, a selection of 3 becomes 0.
        if (f.count < 0 || f.count > kUserSessions)
            f.count = 0;
    }
    if (size >= kPlacementSize + 8) {
        f.selected = GetInt(data + kPlacementSize + 4);
        if (f.selected < 0 || f.selected >= f.count)
            f.selected = 0;
    }
    if (size < kRecTabFileSize) {
        f.count = 0;
        f.selected = 0;
        return f;
    }
    for (int i = 0; i < kUserSessions; ++i)
        f.sessions[i] = GetInt(data + kPlacementSize + 8 + 4 * i);
    return f;
}

// The offset is not checked here; it must leave four bytes inside the record, so 208 is the
// highest.
std::int32_t SettingsInt(const std::uint8_t *settings, std::size_t offset) { return GetInt(settings + offset); }

void PutSettingsInt(std::uint8_t *settings, std::size_t offset, std::int32_t value)
{
    const auto u = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        settings[offset + i] = static_cast<std::uint8_t>(u >> (8 * i));
}

std::vector<std::uint8_t> EncodeRecWinFile(const RecWinFile &f)
{
    std::vector<std::uint8_t> out;
    out.reserve(kRecWinFileSize);
    PutPlacement(out, f.placement);
    std::uint8_t settings[kRecSettingsSize];
    std::memcpy(settings, f.settings, sizeof settings);
    // The texts are closed in a copy, which leaves the caller's struct as it was. The closing
    // zeros fall on bytes 110 and 210 of the record.
    settings[kStopConditionOffset + kConditionSize - 1] = 0;
    settings[kStartConditionOffset + kConditionSize - 1] = 0;
    out.insert(out.end(), settings, settings + kRecSettingsSize);
    for (const auto &row : f.rows) {
        char text[kRowTextSize];
        std::memcpy(text, row, sizeof text);
        Terminate(text, sizeof text);
        out.insert(out.end(), text, text + kRowTextSize);
    }
    PutInt(out, f.slave);
    return out;
}

bool DecodeRecWinFile(const std::uint8_t *data, std::size_t size, RecWinFile *out)
{
    // The exact length is what lets the reads below go without further bounds checks.
    if (!data || !out || size != kRecWinFileSize)
        return false;
    RecWinFile f;
    f.placementValid = TakePlacement(data, size, &f.placement);
    const std::uint8_t *p = data + kPlacementSize;
    std::memcpy(f.settings, p, kRecSettingsSize);
    f.settings[kStopConditionOffset + kConditionSize - 1] = 0;
    f.settings[kStartConditionOffset + kConditionSize - 1] = 0;
    // Only the lower bounds are enforced here; large values pass as they are.
    if (SettingsInt(f.settings, 0) < kMinSamples)
        PutSettingsInt(f.settings, 0, kMinSamples);
    if (SettingsInt(f.settings, 4) < kMinRate)
        PutSettingsInt(f.settings, 4, kMinRate);
    p += kRecSettingsSize;
    for (auto &row : f.rows) {
        std::memcpy(row, p, kRowTextSize);
        Terminate(row, kRowTextSize);
        p += kRowTextSize;
    }
    // After the settings and all rows, p stands at the last four bytes of the file.
    f.slave = GetInt(p);
    if (f.slave < 0 || f.slave >= kMaxSlaves)
        f.slave = 0;
    *out = f;
    return true;
}

}  // namespace tavi::recwin
