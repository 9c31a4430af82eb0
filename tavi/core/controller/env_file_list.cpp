/*
 * Keeps a list of recent configuration paths and the current folder and file name, and converts
 * them to and from a record of fixed size. Add makes a path current, MenuItems turns the state
 * into a menu, and ActionOf translates a chosen id back. Both derive the ids from the number of
 * entries, so the list must not change between building the menu and handling its command.
 */
#include "tavi/core/controller/env_file_list.h"

#include <cctype>
#include <cstring>

#include "tavi/core/text/text.h"

namespace tavi {
namespace {

// Reads a full 300 bytes whatever the text's length. The last one is forced to zero, so a field
// without a terminator is cut to 299 characters.
void TakeText(char *dst, const uint8_t *src)
{
    std::memcpy(dst, src, EnvFileList::kTextSize);
    dst[EnvFileList::kTextSize - 1] = '\0';
}

// Lowest byte first on any machine: 20 is written as 14 00 00 00 in hex. The shifts work on an
// unsigned value, so negative numbers are well defined.
void PutInt32(uint8_t *p, int32_t v)
{
    uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(u >> (8 * i));
}

int32_t GetInt32(const uint8_t *p)
{
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i)
        u |= static_cast<uint32_t>(p[i]) << (8 * i);
    return static_cast<int32_t>(u);
}

}  // namespace

EnvFileList::EnvFileList() : count_(0)
{
    std::memset(folder_, 0, sizeof folder_);
    std::memset(file_, 0, sizeof file_);
    std::memset(entries_, 0, sizeof entries_);
}

void EnvFileList::FromBytes(const uint8_t *data, std::size_t size)
{
    *this = EnvFileList();
    // The list was emptied just above, so refused data leaves no old entries behind.
    if (data == nullptr || size < kRecordSize)
        return;
    int32_t count = GetInt32(data);
    // A count of -1 becomes 0 and 25 becomes 20, which keeps later loops inside the array.
    count_ = count < 0 ? 0 : (count > kMaxEntries ? kMaxEntries : count);
    TakeText(folder_, data + 4);
    TakeText(file_, data + 4 + kTextSize);
    for (int i = 0; i < kMaxEntries; ++i)
        TakeText(entries_[i], data + 4 + 2 * kTextSize + i * kTextSize);
}

void EnvFileList::ToBytes(uint8_t (&out)[kRecordSize]) const
{
    std::memset(out, 0, sizeof out);
    PutInt32(out, count_);
    std::memcpy(out + 4, folder_, kTextSize);
    std::memcpy(out + 4 + kTextSize, file_, kTextSize);
    for (int i = 0; i < kMaxEntries; ++i)
        std::memcpy(out + 4 + 2 * kTextSize + i * kTextSize, entries_[i], kTextSize);
}

bool EnvFileList::Add(const char *path)
{
    // 299 characters still fit with their terminator; 300 are refused before anything is changed.
    if (path == nullptr || *path == '\0' || BoundedLength(path, kTextSize) >= kTextSize)
        return false;
    bool listed = false;
    for (int i = 0; i < count_; ++i)
        if (EqualNoCase(entries_[i], path))
            listed = true;
    if (!listed) {
        // Runs from the end so that no entry is overwritten before it has been moved; in a full
        // list the oldest path drops out.
        for (int i = kMaxEntries - 1; i > 0; --i)
            std::memcpy(entries_[i], entries_[i - 1], kTextSize);
        CopyText(entries_[0], kTextSize, path);
        if (count_ < kMaxEntries)
            ++count_;
    }
    const char *slash = std::strrchr(path, '\\');
    if (slash == nullptr) {
        CopyText(folder_, kTextSize, path);
    } else {
        std::size_t n = static_cast<std::size_t>(slash - path) + 1;
        std::memcpy(folder_, path, n);
        folder_[n] = '\0';
        CopyText(file_, kTextSize, slash + 1);
    }
    return true;
}

std::vector<EnvMenuItem> EnvFileList::MenuItems(bool etherCatMaster) const
{
    std::string current = std::string(folder_) + file_;
    std::vector<EnvMenuItem> items;
    const int first = kFirstCommandId;
    items.push_back({first, "Default from Registry", !etherCatMaster && folder_[0] == '\0', etherCatMaster});
    items.push_back({first + 1, "Browse ...", false, etherCatMaster});
    items.push_back({0, "", false, false});
    bool others = false;
    for (int i = 0; i < count_; ++i) {
        const bool isCurrent = folder_[0] != '\0' && EqualNoCase(entries_[i], current.c_str());
        others = others || !isCurrent;
        items.push_back({first + 2 + i, entries_[i], !etherCatMaster && isCurrent, etherCatMaster});
    }
    items.push_back({0, "", false, false});
    // The ids after the paths move with the count: with 3 entries, saving is first + 5, loading
    // first + 6 and clearing first + 7.
    items.push_back({first + 2 + count_, "Save all environment...", false, false});
    items.push_back({first + 3 + count_, "Load all environment...", false, false});
    items.push_back({0, "", false, false});
    items.push_back({first + 4 + count_, "Clear this menu list", false, etherCatMaster || !others});
    return items;
}

EnvMenuAction EnvFileList::ActionOf(unsigned commandId, int *entry) const
{
    // 101024 does not fit in 16 bits. The first recent path, 101026, arrives as 35490; the
    // subtraction wraps and the mask leaves 2, the same as for the full id.
    const int offset = int((commandId - unsigned(kFirstCommandId)) & 0xFFFFu);
    if (entry)
        *entry = -1;
    if (offset == 0)
        return EnvMenuAction::DefaultFromRegistry;
    if (offset == 1)
        return EnvMenuAction::Browse;
    if (offset >= 2 && offset < 2 + count_) {
        if (entry)
            *entry = offset - 2;
        return EnvMenuAction::RecentPath;
    }
    if (offset == 2 + count_)
        return EnvMenuAction::SaveAll;
    if (offset == 3 + count_)
        return EnvMenuAction::LoadAll;
    if (offset == 4 + count_)
        return EnvMenuAction::ClearList;
    return EnvMenuAction::None;
}

void EnvFileList::ClearOthers()
{
    const std::string current = std::string(folder_) + file_;
    int kept = 0;
    for (int i = 0; i < count_; ++i)
        if (folder_[0] != '\0' && EqualNoCase(entries_[i], current.c_str())) {
            // kept never passes i, so moving an entry forward cannot overwrite one not yet looked
            // at.
            if (kept != i)
                std::memcpy(entries_[kept], entries_[i], kTextSize);
            ++kept;
        }
    // Wiped because ToBytes writes all 20 slots, and forgotten paths would otherwise reach the
    // file.
    for (int i = kept; i < kMaxEntries; ++i)
        std::memset(entries_[i], 0, kTextSize);
    count_ = kept;
}

}  // namespace tavi
