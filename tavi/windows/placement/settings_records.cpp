/*
 * Packs the loader windows' file list and the setup dialog's entries into byte vectors and unpacks
 * them again. The encoders append to what the vector already holds and cut the count to the list's
 * limits. The decoders read through a Reader that checks the remaining bytes before each field.
 * They fill a temporary record and copy it out as their last step, so a refused buffer leaves the
 * caller's record as it was.
 */
#include "tavi/windows/placement/settings_records.h"

#include <cstring>
#include <memory>

#include "tavi/core/text/text.h"

namespace tavi {

namespace {

// Low byte first, whatever the host's byte order: 300 (0x12C) is stored as 2C 01 00 00. The shifts
// work on the unsigned copy so that negative values keep their bit pattern.
void Append32(std::vector<std::uint8_t> *out, std::int32_t v)
{
    const std::uint32_t u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        out->push_back(static_cast<std::uint8_t>(u >> (8 * i)));
}

void AppendField(std::vector<std::uint8_t> *out, const char *text, std::size_t fieldSize)
{
    // The zero-filled buffer gives the field its full size however short the text is, so a reader
    // can step over fields by size alone.
    std::vector<char> field(fieldSize, '\0');
    CopyText(field.data(), fieldSize, text);
    out->insert(out->end(), field.begin(), field.end());
}

// Bounds-checked reading from a byte buffer.
class Reader {
public:
    // Null data counts as zero bytes, so the size checks below refuse a read before the pointer is
    // used.
    Reader(const std::uint8_t *data, std::size_t size) : data_(data), size_(data ? size : 0) {}
    bool Int32(std::int32_t *v)
    {
        // pos_ never passes size_, so this subtraction can't wrap below zero, and no sum of
        // position and length is formed that could overflow.
        if (size_ - pos_ < 4)
            return false;
        const std::uint8_t *p = data_ + pos_;
        *v = static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                       static_cast<std::uint32_t>(p[2]) << 16 |
                                       static_cast<std::uint32_t>(p[3]) << 24);
        pos_ += 4;
        return true;
    }
    // Copies a text field and terminates it at its last byte.
    bool Text(char *field, std::size_t fieldSize)
    {
        if (size_ - pos_ < fieldSize)
            return false;
        std::memcpy(field, data_ + pos_, fieldSize);
        // The last byte is given up for the terminator: a 140-byte name keeps at most 139
        // characters even if the file had no zero in it.
        field[fieldSize - 1] = '\0';
        pos_ += fieldSize;
        return true;
    }
    bool Skip(std::size_t n)
    {
        if (size_ - pos_ < n)
            return false;
        pos_ += n;
        return true;
    }
    std::size_t Position() const { return pos_; }

private:
    const std::uint8_t *data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// Returns false so that a caller can store the reason and refuse in one statement; error may be
// null.
bool Fail(std::string *error, const char *why)
{
    if (error)
        *error = why;
    return false;
}

}  // namespace

void EncodeLoaderFileList(const LoaderFileList &list, std::vector<std::uint8_t> *out)
{
    std::uint8_t head[kPlacementSize];
    EncodePlacement(list.placement, head);
    out->insert(out->end(), head, head + kPlacementSize);
    // The same clamped count is written and used for the loop, so the stored number matches the
    // names that follow: 45 becomes 40, a negative count 0.
    const std::int32_t count = list.count < 0 ? 0 : (list.count > kLoaderMaxNames ? kLoaderMaxNames : list.count);
    Append32(out, list.slave);
    Append32(out, count);
    for (std::int32_t i = 0; i < count; ++i)
        AppendField(out, list.names[i], kLoaderNameSize);
}

bool DecodeLoaderFileList(const std::uint8_t *data, std::size_t size, LoaderFileList *out, std::size_t *consumed,
                          std::string *error)
{
    // The record is over 5600 bytes, so the temporary goes on the heap rather than the stack.
    auto list = std::make_unique<LoaderFileList>();
    if (!DecodePlacement(data, size, &list->placement, error))
        return false;
    Reader r(data, size);
    // Can't fail here, as DecodePlacement has already refused fewer than 44 bytes.
    r.Skip(kPlacementSize);
    if (!r.Int32(&list->slave) || !r.Int32(&list->count))
        return Fail(error, "loader settings too short");
    // Must come before the loop, which uses the count as its bound into names.
    if (list->count < 0 || list->count > kLoaderMaxNames)
        return Fail(error, "loader file count out of range");
    for (std::int32_t i = 0; i < list->count; ++i)
        if (!r.Text(list->names[i], kLoaderNameSize))
            return Fail(error, "loader settings too short for their file names");
    // 44 + 8 + 140 for each name: with two names the window's own fields begin at byte 332.
    if (consumed)
        *consumed = r.Position();
    *out = *list;
    return true;
}

void EncodeSetupDialogSettings(const SetupDialogSettings &s, std::vector<std::uint8_t> *out)
{
    const std::int32_t count = s.count < 0 ? 0 : (s.count > kSetupMaxEntries ? kSetupMaxEntries : s.count);
    Append32(out, s.left);
    Append32(out, s.top);
    Append32(out, count);
    for (std::int32_t i = 0; i < count; ++i)
        AppendField(out, s.entries[i], kSetupEntrySize);
    // The current entry is written even when the list is empty, so the record takes 12 + 120 *
    // (count + 1) bytes: 372 for two entries.
    AppendField(out, s.current, kSetupEntrySize);
}

bool DecodeSetupDialogSettings(const std::uint8_t *data, std::size_t size, SetupDialogSettings *out,
                               std::string *error)
{
    auto s = std::make_unique<SetupDialogSettings>();
    Reader r(data, size);
    if (!r.Int32(&s->left) || !r.Int32(&s->top) || !r.Int32(&s->count))
        return Fail(error, "setup settings too short");
    if (s->count < 0 || s->count > kSetupMaxEntries)
        return Fail(error, "setup entry count out of range");
    if (s->left < -kMaxCoordinate || s->left > kMaxCoordinate || s->top < -kMaxCoordinate ||
        s->top > kMaxCoordinate)
        return Fail(error, "setup dialog position out of range");
    for (std::int32_t i = 0; i < s->count; ++i)
        if (!r.Text(s->entries[i], kSetupEntrySize))
            return Fail(error, "setup settings too short for their entries");
    if (!r.Text(s->current, kSetupEntrySize))
        return Fail(error, "setup settings too short for the current entry");
    *out = *s;
    return true;
}

}  // namespace tavi
