/*
 * Turns a loader window's placement, slave and file history into a flat byte image and back, and
 * keeps the history short and free of duplicates. Encoder and decoder share the size constants, so
 * a change of layout has to be made in both. Decoding also reports where the extra settings start,
 * even when it rejects the history.
 */
#include "tavi/tools/loaderwin/loader_settings.h"

#include <algorithm>
#include <cstring>

namespace tavi::loader {

namespace {

void PutInt32(std::vector<uint8_t> &out, int32_t v)
{
    // The low byte goes first whatever the machine's byte order: 258 is written as 02 01 00 00.
    const uint32_t u = uint32_t(v);
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(u >> (8 * i)));
}

int32_t GetInt32(const uint8_t *p)
{
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

}  // namespace

void FileHistory::Insert(const std::string &path)
{
    // The path is cut before the search for duplicates, so two paths that differ only after
    // character 139 count as one entry.
    const std::string entry = path.substr(0, kHistoryEntrySize - 1);
    if (entry.empty())
        return;
    entries_.erase(std::remove(entries_.begin(), entries_.end(), entry), entries_.end());
    entries_.insert(entries_.begin(), entry);
    if (entries_.size() > kHistoryEntries)
        entries_.resize(kHistoryEntries);
}

std::vector<uint8_t> EncodeLoaderSettings(const uint8_t (&placement)[kPlacementSize], int slave,
                                          const std::vector<std::string> &history)
{
    std::vector<uint8_t> out(placement, placement + kPlacementSize);
    PutInt32(out, slave);
    const std::size_t n = std::min(history.size(), kHistoryEntries);
    PutInt32(out, int32_t(n));
    for (std::size_t i = 0; i < n; ++i) {
        // The entry starts zeroed and takes at most 139 bytes, so its last byte stays 0 as the
        // terminator.
        uint8_t entry[kHistoryEntrySize] = {};
        std::memcpy(entry, history[i].data(), std::min(history[i].size(), kHistoryEntrySize - 1));
        out.insert(out.end(), entry, entry + kHistoryEntrySize);
    }
    return out;
}

LoaderSettings DecodeLoaderSettings(const uint8_t *bytes, std::size_t size)
{
    LoaderSettings s;
    if (!bytes || size < kSettingsHeaderSize) {
        // Pointing the offset at the end tells the reader that no extra settings follow.
        s.extraOffset = size;
        return s;
    }
    s.hasPlacement = true;
    std::memcpy(s.placement, bytes, kPlacementSize);
    const int32_t slave = GetInt32(bytes + kPlacementSize);
    if (slave >= 0 && slave < 32)
        s.slave = slave;
    const int32_t n = GetInt32(bytes + kPlacementSize + 4);
    s.extraOffset = kSettingsHeaderSize;
    // With no usable count the extra settings are taken to follow the header directly, at offset
    // 52, which is where they lie for a history of 0 entries.
    if (n < 1 || n > int32_t(kHistoryEntries))
        return s;
    // Three entries need 420 bytes after the header; with 400 there the whole history is dropped,
    // not just the third entry.
    if (size - kSettingsHeaderSize < std::size_t(n) * kHistoryEntrySize) {
        s.extraOffset = size;
        return s;
    }
    for (int32_t i = 0; i < n; ++i) {
        const char *entry = reinterpret_cast<const char *>(bytes + kSettingsHeaderSize + i * kHistoryEntrySize);
        const std::size_t len = strnlen(entry, kHistoryEntrySize - 1);
        // An empty entry is skipped, but it still counts in the offset below because its 140 bytes
        // are in the file.
        if (len > 0)
            s.history.emplace_back(entry, len);
    }
    s.extraOffset = kSettingsHeaderSize + std::size_t(n) * kHistoryEntrySize;
    return s;
}

}  // namespace tavi::loader
