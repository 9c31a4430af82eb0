// The window placement record that begins the settings files ("sav") of the
// library's windows, and the 48-byte settings record of a plain window
// (placement and window number). Little-endian, int32 fields, identical to
// the placement record Windows gives (44 bytes: length 44, flags, show
// command, minimised position, maximised position, normal rectangle).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace tavi {

struct PlacementPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

struct PlacementRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

struct WindowPlacementRecord {
    std::int32_t length = 44;
    std::int32_t flags = 0;
    std::int32_t showCmd = 0;
    PlacementPoint minPosition;
    PlacementPoint maxPosition;
    PlacementRect normalPosition;
};
static_assert(sizeof(WindowPlacementRecord) == 44, "placement record is 44 bytes");
static_assert(offsetof(WindowPlacementRecord, showCmd) == 8, "placement layout");
static_assert(offsetof(WindowPlacementRecord, minPosition) == 12, "placement layout");
static_assert(offsetof(WindowPlacementRecord, maxPosition) == 20, "placement layout");
static_assert(offsetof(WindowPlacementRecord, normalPosition) == 28, "placement layout");

constexpr std::size_t kPlacementSize = 44;
// A plain window's settings record: the placement, then its window number.
constexpr std::size_t kBaseWinRecordSize = kPlacementSize + 4;

// Show commands run from 0 (hide) to 11; coordinates beyond this are taken
// for a damaged file.
constexpr std::int32_t kMaxShowCmd = 11;
constexpr std::int32_t kMaxCoordinate = 1000000;
// Flags a placement may carry (set minimum position, restore to maximised,
// asynchronous placement).
constexpr std::int32_t kKnownPlacementFlags = 0x7;

void EncodePlacement(const WindowPlacementRecord &p, std::uint8_t out[kPlacementSize]);

// Reads a placement record from `size` bytes. Refuses (false, reason in
// *error, *out untouched) a short record, a length field other than 44,
// unknown flags, a show command outside 0..11, coordinates beyond
// +-kMaxCoordinate, and a normal rectangle with right < left or
// bottom < top: a window must never be placed from a damaged file.
bool DecodePlacement(const std::uint8_t *data, std::size_t size, WindowPlacementRecord *out,
                     std::string *error);

struct BaseWinSettings {
    WindowPlacementRecord placement;
    std::int32_t windowNumber = -1;
};

void EncodeBaseWinSettings(const BaseWinSettings &s, std::uint8_t out[kBaseWinRecordSize]);
// The 48-byte record; validated as DecodePlacement does. On refusal the
// window keeps its defaults.
bool DecodeBaseWinSettings(const std::uint8_t *data, std::size_t size, BaseWinSettings *out, std::string *error);

}  // namespace tavi
