/*
 * Keeps a fixed set of slots, each pairing a device description with its tree items, socket tags
 * and a generation number. UpdateDevice fills or refreshes a slot and marks it seen; Age takes the
 * mark away and frees the slots that had none. Generations and tags tell late posts and late
 * answers from current ones.
 */
#include "tavi/windows/explorer/device_table.h"

#include <cstring>

namespace tavi::explorer {

DeviceTable::DeviceTable() = default;

DeviceTable::Update DeviceTable::UpdateDevice(const EtDevice &description)
{
    Update u;
    int free = -1;
    // The search goes on after a free slot is found, since the same address may stand in a later
    // slot and must not get a second entry.
    for (int i = 0; i < kMaxDevices; ++i) {
        if (!slots_[i].inUse) {
            if (free < 0)
                free = i;
            continue;
        }
        if (std::strcmp(devices_[i].address, description.address) != 0)
            continue;
        EtDevice &d = devices_[i];
        if (!SameDescription(d, description)) {
            // The description part only: the table's own fields and what
            // the window shows stay.
            const std::uint32_t word = d.addressWord;
            const std::int32_t shown = d.shownSockets;
            EtPortStatus status[kMaxSockets];
            std::memcpy(status, d.status, sizeof status);
            d = description;
            d.addressWord = word;
            d.shownSockets = shown;
            std::memcpy(d.status, status, sizeof status);
            u = Update{Change::kChanged, i, slots_[i].generation};
        }
        d.seen = 1;
        return u;
    }
    if (free < 0)
        return u;  // 20 devices known: the new one is not shown
    Slot &s = slots_[free];
    // Items and tags start empty and the generation moves on. A slot has generation 2 when first
    // taken, 3 once freed and 4 when taken again, so a post from the first stay no longer matches.
    s = Slot{true, s.generation + 1};
    devices_[free] = description;
    devices_[free].seen = 1;
    devices_[free].shownSockets = 0;
    return Update{Change::kNew, free, s.generation};
}

bool DeviceTable::UpdatePortStatus(const ethservice::PortStatus &status)
{
    const int device = status.deviceIndex;
    const int socket = status.portIndex;
    // Tag 0 is refused on its own because a socket without a tag also holds 0 and would otherwise
    // match.
    if (!ValidIndex(device) || !ValidSocket(socket) || !slots_[device].inUse || status.tag == 0 ||
        slots_[device].socketTags[socket] != status.tag)
        return false;
    EtPortStatus fresh;
    fresh.port = status;
    EtPortStatus &s = devices_[device].status[socket];
    if (s == fresh)
        return false;
    s = fresh;
    return true;
}

bool DeviceTable::Current(int index, std::uint32_t generation) const
{
    return ValidIndex(index) && slots_[index].inUse && slots_[index].generation == generation;
}

void DeviceTable::SetItem(int index, std::uintptr_t item)
{
    if (ValidIndex(index))
        slots_[index].item = item;
}

std::uintptr_t DeviceTable::Item(int index) const { return ValidIndex(index) ? slots_[index].item : 0; }

void DeviceTable::SetSocketItem(int index, int socket, std::uintptr_t item)
{
    if (ValidIndex(index) && ValidSocket(socket)) {
        slots_[index].socketItems[socket] = item;
        // Without its item the socket loses its tag, so an answer still on its way is refused by
        // UpdatePortStatus.
        if (!item)
            slots_[index].socketTags[socket] = 0;
    }
}

std::uintptr_t DeviceTable::SocketItem(int index, int socket) const
{
    return ValidIndex(index) && ValidSocket(socket) ? slots_[index].socketItems[socket] : 0;
}

std::uint32_t DeviceTable::NewSocketTag(int index, int socket)
{
    if (!ValidIndex(index) || !ValidSocket(socket))
        return 0;
    // After 0xFFFFFFFF the counter wraps to 0, which means no tag and is skipped.
    if (nextTag_ == 0)
        nextTag_ = 1;
    return slots_[index].socketTags[socket] = nextTag_++;
}

std::uint32_t DeviceTable::SocketTag(int index, int socket) const
{
    return ValidIndex(index) && ValidSocket(socket) ? slots_[index].socketTags[socket] : 0;
}

// The caller must pass a valid index. Socket items are listed before their device's item, so
// deletion in list order takes them first.
void DeviceTable::Free(int index, std::vector<std::uintptr_t> *items)
{
    Slot &s = slots_[index];
    if (items) {
        for (std::uintptr_t socketItem : s.socketItems)
            if (socketItem)
                items->push_back(socketItem);
        if (s.item)
            items->push_back(s.item);
    }
    s = Slot{false, s.generation + 1};
    devices_[index] = EtDevice{};
}

std::vector<std::uintptr_t> DeviceTable::Age()
{
    std::vector<std::uintptr_t> items;
    for (int i = 0; i < kMaxDevices; ++i) {
        if (!slots_[i].inUse)
            continue;
        // A device described since the last pass only loses its mark here; if it stays silent, the
        // next pass finds the mark missing and frees it.
        if (devices_[i].seen)
            devices_[i].seen = 0;
        else
            Free(i, &items);
    }
    return items;
}

std::vector<std::uintptr_t> DeviceTable::Forget(int index)
{
    std::vector<std::uintptr_t> items;
    if (InUse(index))
        Free(index, &items);
    return items;
}

void DeviceTable::Clear()
{
    for (int i = 0; i < kMaxDevices; ++i)
        if (slots_[i].inUse)
            Free(i, nullptr);
}

int DeviceTable::Find(const char *address) const
{
    if (!address)
        return -1;
    for (int i = 0; i < kMaxDevices; ++i)
        if (slots_[i].inUse && std::strcmp(devices_[i].address, address) == 0)
            return i;
    return -1;
}

bool DeviceTable::InUse(int index) const { return ValidIndex(index) && slots_[index].inUse; }

}  // namespace tavi::explorer
