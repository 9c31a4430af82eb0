// The recent configuration files of a controller ("wddbtavi.sav"): the
// current database folder and configuration file name and up to 20 recent
// paths, the most recent first.
//
// File layout, 6604 bytes: int32 count (0..20), char[300] folder,
// char[300] file name, 20 x char[300] paths.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavi {

// One item of the environment list's menu.
struct EnvMenuItem {
    int id;              // 0 for a separator
    std::string text;
    bool checked;
    bool grayed;
};

// What a command of the menu asks for.
enum class EnvMenuAction { None, DefaultFromRegistry, Browse, RecentPath, SaveAll, LoadAll, ClearList };

class EnvFileList {
public:
    static constexpr std::size_t kTextSize = 300;
    static constexpr int kMaxEntries = 20;
    static constexpr std::size_t kRecordSize = 4 + 2 * kTextSize + kMaxEntries * kTextSize;
    static constexpr const char *kFileName = "wddbtavi.sav";

    EnvFileList();

    // Takes the list from the bytes of the file. A record read completely
    // gives its entries (count limited to 0..20, every text terminated); a
    // short one an empty list with no current configuration.
    void FromBytes(const uint8_t *data, std::size_t size);
    void ToBytes(uint8_t (&out)[kRecordSize]) const;

    // Makes path the current configuration: listed first unless listed
    // already (case-insensitive); the folder is the path up to and including
    // its last backslash, the file name the rest (without a backslash the
    // folder is the whole path and the file name stays). False when the path
    // is empty or does not fit.
    bool Add(const char *path);

    // The menu: "Default from Registry" (first id), "Browse ...", the recent
    // paths, "Save all environment...", "Load all environment..." and
    // "Clear this menu list", with separators between the groups. The
    // current configuration is checked ("Default from Registry" when there
    // is none); with an EtherCAT master every configuration item and the
    // clear item are grayed, and the clear item is grayed as well when the
    // list holds nothing but the current configuration.
    std::vector<EnvMenuItem> MenuItems(bool etherCatMaster) const;
    // The action of a command id of that menu (only its low 16 bits count:
    // the window message carries no more); *entry gets the recent path's
    // index.
    EnvMenuAction ActionOf(unsigned commandId, int *entry) const;
    // Forgets the recent paths except the current configuration.
    void ClearOthers();

    static constexpr int kFirstCommandId = 101024;

    int Count() const { return count_; }
    const char *Entry(int i) const { return (i >= 0 && i < count_) ? entries_[i] : ""; }
    const char *Folder() const { return folder_; }
    const char *File() const { return file_; }
    bool HasCurrent() const { return folder_[0] != '\0'; }

private:
    int count_;
    char folder_[kTextSize];
    char file_[kTextSize];
    char entries_[kMaxEntries][kTextSize];
};

}  // namespace tavi
