// The network explorer's device table: up to 20 devices, each kept while
// its descriptions keep coming and let go one ageing pass after it fell
// silent. The reader thread stores descriptions and port statuses here and
// posts what changed; the window's thread makes and removes the tree items.
//
// A posted index may be stale by the time the window handles it (a Refresh
// or an ageing pass freed the entry, or another device took it): every
// entry carries a generation that grows whenever the entry is freed or
// taken, the posts carry it, and the window acts only on a post whose
// generation still matches (Current). An entry that is taken but has no
// tree item yet counts as in use, so that one device never gets two.
//
// Port status queries carry a tag of our own per socket item (a counter,
// never an address); a status is stored only when it echoes the tag of the
// socket it names.
//
// Not thread-safe by itself: the explorer holds its device table lock
// around every call.
#pragma once
#include <cstdint>
#include <vector>

#include "tavi/windows/explorer/et_device.h"

namespace tavi::explorer {

class DeviceTable {
public:
    // What a description did.
    enum class Change { kNone, kNew, kChanged };
    struct Update {
        Change change = Change::kNone;
        int index = -1;
        std::uint32_t generation = 0;
    };

    DeviceTable();

    // A description from the reader thread.
    Update UpdateDevice(const EtDevice &description);
    // A port status answer, stored (with no query unanswered) for the
    // device and socket it echoes when its tag is that socket's: true when
    // it was stored (the window shows it anew).
    bool UpdatePortStatus(const ethservice::PortStatus &status);

    // Whether a post of (index, generation) still names the entry it was
    // made for.
    bool Current(int index, std::uint32_t generation) const;

    // The window's tree items (opaque to the table; 0 none).
    void SetItem(int index, std::uintptr_t item);
    std::uintptr_t Item(int index) const;
    void SetSocketItem(int index, int socket, std::uintptr_t item);
    std::uintptr_t SocketItem(int index, int socket) const;
    // A new tag for a socket item (never 0); the socket's queries carry it.
    std::uint32_t NewSocketTag(int index, int socket);
    std::uint32_t SocketTag(int index, int socket) const;

    // The ageing pass: seen entries become unseen; unseen entries in use
    // become free. The tree items of the freed entries (device and socket
    // items) are returned for the window to delete.
    std::vector<std::uintptr_t> Age();
    // One device is forgotten (it was given a new address): its items are
    // returned, and its next description makes it new again.
    std::vector<std::uintptr_t> Forget(int index);
    // Refresh: everything is forgotten (the window empties its tree).
    void Clear();
    // The device whose address text is this, -1 none.
    int Find(const char *address) const;

    bool InUse(int index) const;
    EtDevice &At(int index) { return devices_[Clamp(index)]; }
    const EtDevice &At(int index) const { return devices_[Clamp(index)]; }
    std::uint32_t Generation(int index) const { return slots_[Clamp(index)].generation; }
    static bool ValidIndex(int index) { return index >= 0 && index < kMaxDevices; }
    static bool ValidSocket(int socket) { return socket >= 0 && socket < kMaxSockets; }

private:
    struct Slot {
        bool inUse = false;
        std::uint32_t generation = 1;
        std::uintptr_t item = 0;
        std::uintptr_t socketItems[kMaxSockets] = {};
        std::uint32_t socketTags[kMaxSockets] = {};
    };
    static int Clamp(int index) { return ValidIndex(index) ? index : 0; }
    void Free(int index, std::vector<std::uintptr_t> *items);

    EtDevice devices_[kMaxDevices];
    Slot slots_[kMaxDevices];
    std::uint32_t nextTag_ = 1;
};

}  // namespace tavi::explorer
