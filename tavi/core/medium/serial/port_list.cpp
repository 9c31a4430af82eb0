/*
 * Turns the lister's result bytes into port records, checking the size before each record is read,
 * and looks up a COM number in such a list by linear search; it holds no state and takes no lock,
 * so a shared list must be guarded by the caller.
 */
#include "tavi/core/medium/serial/port_list.h"

#include <cstring>

namespace tavi::medium {

namespace {
int32_t LE32(const uint8_t *p)
{
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}
}  // namespace

int ParsePortListFile(const uint8_t *data, std::size_t size, std::vector<SSerInfo> &out)
{
    out.clear();
    if (data == nullptr || size < 4)
        return kPortListNoCount;
    int32_t count = LE32(data);
    if (count < 0)
        count = 0;
    if (count > kMaxSerialPorts)
        count = kMaxSerialPorts;
    for (int32_t i = 0; i < count; ++i) {
        const std::size_t at = 4 + std::size_t(i) * kPortRecordSize;
        // Record 1 starts at 4 + 408 = 412 and needs 820 bytes in all. One short record drops
        // those already parsed, so a caller never gets a partial list.
        if (size < at + kPortRecordSize) {
            out.clear();
            return kPortListShort;
        }
        SSerInfo info;
        std::memcpy(info.description, data + at, sizeof info.description);
        info.description[sizeof info.description - 1] = '\0';
        info.usb = LE32(data + at + 400);
        info.comNumber = LE32(data + at + 404);
        out.push_back(info);
    }
    return kPortListOk;
}

int FindSerialPort(const std::vector<SSerInfo> &list, int32_t comNumber)
{
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].comNumber == comNumber)
            return int(i);
    return -1;
}

}  // namespace tavi::medium
