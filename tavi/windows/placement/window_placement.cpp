/*
 * Converts a window placement, alone or followed by a window number, between its struct and
 * little-endian bytes. Encoding writes the fields as they are, without checking them. Decoding
 * reads all eleven values into an array, tests them in file order and fills the caller's struct
 * after the last test has passed.
 */
#include "tavi/windows/placement/window_placement.h"

namespace tavi {

namespace {

void Put32(std::uint8_t *p, std::int32_t v)
{
    const std::uint32_t u = static_cast<std::uint32_t>(v);
    p[0] = static_cast<std::uint8_t>(u);
    p[1] = static_cast<std::uint8_t>(u >> 8);
    p[2] = static_cast<std::uint8_t>(u >> 16);
    p[3] = static_cast<std::uint8_t>(u >> 24);
}

// The bytes are widened to unsigned before shifting, since shifting a promoted int into its sign
// bit would be a hazard for a top byte of 0x80 or more.
std::int32_t Get32(const std::uint8_t *p)
{
    const std::uint32_t u = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                            static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    return static_cast<std::int32_t>(u);
}

bool Fail(std::string *error, const char *why)
{
    if (error)
        *error = why;
    return false;
}

bool InRange(std::int32_t v) { return v >= -kMaxCoordinate && v <= kMaxCoordinate; }

}  // namespace

void EncodePlacement(const WindowPlacementRecord &p, std::uint8_t out[kPlacementSize])
{
    // The array order is the file layout: entry i goes to byte 4 * i, so showCmd (entry 2) lies at
    // byte 8 and the bottom edge (entry 10) at byte 40. DecodePlacement uses the same indexes.
    const std::int32_t fields[11] = {p.length,
                                     p.flags,
                                     p.showCmd,
                                     p.minPosition.x,
                                     p.minPosition.y,
                                     p.maxPosition.x,
                                     p.maxPosition.y,
                                     p.normalPosition.left,
                                     p.normalPosition.top,
                                     p.normalPosition.right,
                                     p.normalPosition.bottom};
    for (int i = 0; i < 11; ++i)
        Put32(out + 4 * i, fields[i]);
}

bool DecodePlacement(const std::uint8_t *data, std::size_t size, WindowPlacementRecord *out, std::string *error)
{
    if (data == nullptr || size < kPlacementSize)
        return Fail(error, "placement record too short");
    std::int32_t f[11];
    for (int i = 0; i < 11; ++i)
        f[i] = Get32(data + 4 * i);
    if (f[0] != static_cast<std::int32_t>(kPlacementSize))
        return Fail(error, "placement record length is not 44");
    // Any bit outside the mask refuses the record: 5 passes, 8 does not.
    if (f[1] & ~kKnownPlacementFlags)
        return Fail(error, "unknown placement flags");
    if (f[2] < 0 || f[2] > kMaxShowCmd)
        return Fail(error, "show command out of range");
    // Entries 3 to 10 are the two points and the rectangle's four edges.
    for (int i = 3; i < 11; ++i)
        if (!InRange(f[i]))
            return Fail(error, "placement coordinate out of range");
    // Right against left, then bottom against top. Equal edges pass, so an empty rectangle is
    // accepted.
    if (f[9] < f[7] || f[10] < f[8])
        return Fail(error, "placement rectangle inverted");
    WindowPlacementRecord p;
    p.length = f[0];
    p.flags = f[1];
    p.showCmd = f[2];
    p.minPosition = PlacementPoint{f[3], f[4]};
    p.maxPosition = PlacementPoint{f[5], f[6]};
    p.normalPosition = PlacementRect{f[7], f[8], f[9], f[10]};
    *out = p;
    return true;
}

void EncodeBaseWinSettings(const BaseWinSettings &s, std::uint8_t out[kBaseWinRecordSize])
{
    EncodePlacement(s.placement, out);
    Put32(out + kPlacementSize, s.windowNumber);
}

bool DecodeBaseWinSettings(const std::uint8_t *data, std::size_t size, BaseWinSettings *out, std::string *error)
{
    // DecodePlacement vouches for 44 bytes only; the window number needs the four after them.
    if (data == nullptr || size < kBaseWinRecordSize)
        return Fail(error, "window settings record too short");
    BaseWinSettings s;
    if (!DecodePlacement(data, size, &s.placement, error))
        return false;
    // Any window number is accepted; only the placement is checked for range.
    s.windowNumber = Get32(data + kPlacementSize);
    *out = s;
    return true;
}

}  // namespace tavi
