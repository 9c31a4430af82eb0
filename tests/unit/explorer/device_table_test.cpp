#include "tavi/windows/explorer/device_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace tavi::explorer;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A controller description naming socketsPlusOne - 1 sockets, with that
// many socket records (socket 1 connected to 127.0.0.9:5000 over UDP).
Bytes Controller(int socketsPlusOne, int records, std::uint16_t flags = 0, const char *firmware = "axis_v2")
{
    Bytes b(82 + 8 * static_cast<std::size_t>(records), 0);
    b[3] = 0xE5;
    const std::uint8_t mac[6] = {0x00, 0x11, 0x22, 0x12, 0x34, 0x56};
    std::memcpy(&b[4], mac, 6);
    b[10] = 0x12;
    b[11] = 0x27;  // base port 10002
    b[12] = std::uint8_t(socketsPlusOne);
    b[13] = std::uint8_t(flags);
    b[15] = 3;
    b[17] = 4;     // slave id
    b[18] = 1;
    std::memcpy(&b[34], firmware, std::strlen(firmware) > 16 ? 16 : std::strlen(firmware));
    std::memcpy(&b[50], "boot", 4);
    if (records > 1) {
        const std::uint8_t sock[8] = {127, 0, 0, 9, 0x88, 0x13, 2, 0};
        std::memcpy(&b[90], sock, 8);
    }
    return b;
}

Bytes DeviceServer(const char *name = "LTX-SRV")
{
    Bytes b(30, 0);
    b[3] = 0xF5;
    std::memcpy(&b[16], name, std::strlen(name));
    const std::uint8_t tail[4] = {0xA1, 0xB2, 0xC3, 0xD4};
    std::memcpy(&b[26], tail, 4);
    return b;
}

EtDevice Parse(const Bytes &b, const char *from)
{
    EtDevice d;
    EXPECT_TRUE(ParseDescription(b.data(), b.size(), from, &d));
    return d;
}

}  // namespace

TEST(ExplorerDescription, SocketCountsLabelsAndImages)
{
    struct Case {
        int byte12;
        int shown;
    } cases[] = {{3, 2}, {0, 4}, {1, 1}, {2, 1}, {5, 4}, {200, 4}};
    for (const Case &c : cases) {
        const EtDevice d = Parse(Controller(c.byte12, c.shown), "127.0.0.2");
        EXPECT_EQ(d.socketCount, c.shown) << c.byte12;
    }
    const EtDevice d = Parse(Controller(3, 2), "127.0.0.2");
    EXPECT_STREQ(d.company, "Olvanta");
    EXPECT_STREQ(d.mac, "00 11 22 12 34 56");
    EXPECT_EQ(d.image, kImageController);
    EXPECT_EQ(DeviceLabel(d), "127.0.0.2 axis_v2");
    EXPECT_EQ(SocketLabel(d, 0), "Port 10002");
    EXPECT_EQ(SocketLabel(d, 1), "Port 10003 -> 127.0.0.9:5000, UDP");
    EXPECT_EQ(d.sockets[1].image, kImageSocketConnected);
    EXPECT_EQ(d.sockets[0].image, kImageSocketFree);
    EXPECT_EQ(CoreSerial(d), "74565");

    // Boot mode: labelled, and the counter is stopped only for flags bit 1 clear.
    const EtDevice boot = Parse(Controller(2, 1, 1), "127.0.0.3");
    EXPECT_EQ(DeviceLabel(boot), "127.0.0.3 axis_v2 (BOOT)");
    EXPECT_EQ(boot.image, kImageBootController);
    EXPECT_TRUE(WantsStopCounter(boot));
    const EtDevice boot3 = Parse(Controller(2, 1, 3), "127.0.0.3");
    EXPECT_EQ(DeviceLabel(boot3), "127.0.0.3 axis_v2 (BOOT)");
    EXPECT_FALSE(WantsStopCounter(boot3));
    EXPECT_FALSE(WantsStopCounter(d));

    // A device server: one port 10001, state not reported.
    const EtDevice s = Parse(DeviceServer(), "127.0.0.4");
    EXPECT_STREQ(s.company, "Lantronix");
    EXPECT_STREQ(s.firmware, "LTX-SRV");
    EXPECT_STREQ(s.mac, "00 20 a1 b2 c3 d4");
    EXPECT_EQ(s.basePort, 10001);
    EXPECT_EQ(s.socketCount, 1);
    EXPECT_EQ(s.image, kImageDeviceServer);
    EXPECT_EQ(DeviceLabel(s), "127.0.0.4 Lantronix");
    EXPECT_EQ(SocketLabel(s, 0), "Port 10001 -> ?");
    EXPECT_EQ(CoreSerial(s), "-");
    EXPECT_FALSE(WantsStopCounter(s));
    // The longest name fills its field up to the hardware address.
    const EtDevice ten = Parse(DeviceServer("LTX-SRV-10"), "127.0.0.4");
    EXPECT_STREQ(ten.firmware, "LTX-SRV-10");
    EXPECT_STREQ(ten.mac, "00 20 a1 b2 c3 d4");
}

TEST(ExplorerDescription, TruncatedDatagramsOfEveryLengthRefused)
{
    // Stale bytes behind a short datagram must not be read: the buffer
    // holds a whole description, only its first n bytes arrived.
    const Bytes full = Controller(5, 4);
    for (std::size_t n = 0; n < full.size(); ++n) {
        EtDevice d;
        EXPECT_FALSE(ParseDescription(full.data(), n, "127.0.0.2", &d)) << n;
    }
    const Bytes server = DeviceServer();
    for (std::size_t n = 0; n < server.size(); ++n) {
        EtDevice d;
        EXPECT_FALSE(ParseDescription(server.data(), n, "127.0.0.2", &d)) << n;
    }
    // An unknown kind is nothing.
    Bytes other = full;
    other[3] = 0xE7;
    EtDevice d;
    EXPECT_FALSE(ParseDescription(other.data(), other.size(), "127.0.0.2", &d));
    // A name that fills its field is terminated.
    const EtDevice long16 = Parse(Controller(2, 1, 0, "ABCDEFGHIJKLMNOPQRST"), "127.0.0.2");
    EXPECT_STREQ(long16.firmware, "ABCDEFGHIJKLMNOP");
}

TEST(ExplorerTable, EqualDescriptionsPostNewOnceAndChangesPostChanged)
{
    DeviceTable t;
    const EtDevice a = Parse(Controller(3, 2), "127.0.0.2");
    const DeviceTable::Update first = t.UpdateDevice(a);
    EXPECT_EQ(first.change, DeviceTable::Change::kNew);
    EXPECT_EQ(t.UpdateDevice(a).change, DeviceTable::Change::kNone);
    // Seen but not yet given its item: still the same entry, no second NEW.
    t.Age();
    EXPECT_EQ(t.UpdateDevice(a).change, DeviceTable::Change::kNone);
    EXPECT_TRUE(t.Current(first.index, first.generation));
    const EtDevice boot = Parse(Controller(3, 2, 1), "127.0.0.2");
    const DeviceTable::Update changed = t.UpdateDevice(boot);
    EXPECT_EQ(changed.change, DeviceTable::Change::kChanged);
    EXPECT_EQ(changed.index, first.index);
    EXPECT_TRUE(InBootMode(t.At(first.index)));
}

TEST(ExplorerTable, TwentyFirstDeviceIgnoredAndSilentDeviceAgesOut)
{
    DeviceTable t;
    for (int i = 0; i < kMaxDevices; ++i) {
        const std::string ip = "127.0.1." + std::to_string(i + 1);
        const DeviceTable::Update u = t.UpdateDevice(Parse(Controller(2, 1), ip.c_str()));
        ASSERT_EQ(u.change, DeviceTable::Change::kNew) << i;
        t.SetItem(u.index, 1000 + static_cast<std::uintptr_t>(i));
    }
    EXPECT_EQ(t.UpdateDevice(Parse(Controller(2, 1), "127.0.2.1")).change, DeviceTable::Change::kNone);
    EXPECT_EQ(t.Find("127.0.2.1"), -1);

    // Every device but one keeps answering: the silent one goes at the
    // second pass, with its items handed back.
    const int silent = t.Find("127.0.1.5");
    t.SetSocketItem(silent, 0, 5000);
    EXPECT_TRUE(t.Age().empty());
    for (int i = 0; i < kMaxDevices; ++i)
        if (i != 4)
            t.UpdateDevice(Parse(Controller(2, 1), ("127.0.1." + std::to_string(i + 1)).c_str()));
    const std::vector<std::uintptr_t> gone = t.Age();
    EXPECT_EQ(gone, (std::vector<std::uintptr_t>{5000, 1004}));
    EXPECT_EQ(t.Find("127.0.1.5"), -1);
    // Its place is free for the next new device.
    EXPECT_EQ(t.UpdateDevice(Parse(Controller(2, 1), "127.0.2.1")).index, silent);
}

TEST(ExplorerTable, StalePostsDoNotTouchFreedOrReusedEntries)
{
    DeviceTable t;
    const DeviceTable::Update a = t.UpdateDevice(Parse(Controller(2, 1), "127.0.0.2"));
    // Refresh before the window handled the post.
    t.Clear();
    EXPECT_FALSE(t.Current(a.index, a.generation));
    // Another device takes the same entry: the old post still does not match.
    const DeviceTable::Update b = t.UpdateDevice(Parse(DeviceServer(), "127.0.0.7"));
    EXPECT_EQ(b.index, a.index);
    EXPECT_FALSE(t.Current(a.index, a.generation));
    EXPECT_TRUE(t.Current(b.index, b.generation));
    // Aged out without ever getting an item: its post is stale too.
    t.Age();
    t.Age();
    EXPECT_FALSE(t.Current(b.index, b.generation));
    EXPECT_FALSE(t.Current(-1, b.generation));
    // A device given a new address is forgotten at once, however often it
    // spoke meanwhile: its next description is new again.
    const DeviceTable::Update c = t.UpdateDevice(Parse(DeviceServer(), "127.0.0.7"));
    t.SetItem(c.index, 77);
    t.UpdateDevice(Parse(DeviceServer(), "127.0.0.7"));
    EXPECT_EQ(t.Forget(c.index), (std::vector<std::uintptr_t>{77}));
    EXPECT_FALSE(t.Current(c.index, c.generation));
    EXPECT_EQ(t.UpdateDevice(Parse(DeviceServer(), "127.0.0.7")).change, DeviceTable::Change::kNew);
    EXPECT_FALSE(t.Current(kMaxDevices, b.generation));
}

TEST(ExplorerTable, PortStatusStoredOnlyForItsOwnTag)
{
    DeviceTable t;
    const DeviceTable::Update u = t.UpdateDevice(Parse(Controller(3, 2), "127.0.0.2"));
    const std::uint32_t tag0 = t.NewSocketTag(u.index, 0);
    const std::uint32_t tag1 = t.NewSocketTag(u.index, 1);
    EXPECT_NE(tag0, 0u);
    EXPECT_NE(tag0, tag1);
    // A status echoes the socket it answers, the device and the tag.
    auto status = [&](std::uint32_t tag, int device, int socket) {
        tavi::ethservice::PortStatus p;
        p.tag = tag;
        p.deviceIndex = static_cast<std::uint16_t>(device);
        p.portIndex = static_cast<std::uint16_t>(socket);
        p.portNumber = 10002;
        p.transmitSize = 512;
        return p;
    };
    EXPECT_FALSE(t.UpdatePortStatus(status(tag1, u.index, 0)));   // the other socket's tag
    EXPECT_FALSE(t.UpdatePortStatus(status(0, u.index, 2)));      // no item, no tag
    EXPECT_FALSE(t.UpdatePortStatus(status(tag0, u.index, 4)));   // socket out of range
    EXPECT_FALSE(t.UpdatePortStatus(status(tag0, 20, 0)));
    EXPECT_FALSE(t.UpdatePortStatus(status(tag0, 0xFFFF, 0)));
    EXPECT_TRUE(t.UpdatePortStatus(status(tag0, u.index, 0)));
    EXPECT_FALSE(t.UpdatePortStatus(status(tag0, u.index, 0)));   // unchanged
    EXPECT_EQ(t.At(u.index).status[0].port.transmitSize, 512);
    // An unanswered query count is cleared by the next status.
    t.At(u.index).status[0].unanswered = 2;
    EXPECT_TRUE(t.UpdatePortStatus(status(tag0, u.index, 0)));
    EXPECT_EQ(t.At(u.index).status[0].unanswered, 0);
    // A socket item taken away takes its tag along.
    t.SetSocketItem(u.index, 0, 0);
    EXPECT_FALSE(t.UpdatePortStatus(status(tag0, u.index, 0)));
}

TEST(ExplorerRows, DeviceAndSocketRows)
{
    const EtDevice d = Parse(Controller(3, 2, 5), "127.0.0.2");
    const Rows rows = DeviceRows(d);
    ASSERT_EQ(rows.size(), 14u);
    EXPECT_EQ(rows[3], (std::pair<std::string, std::string>{"Duplex", "Yes"}));
    EXPECT_EQ(rows[4].second, "Yes");
    EXPECT_EQ(rows[5].second, "2");
    EXPECT_EQ(rows[10], (std::pair<std::string, std::string>{"Core S/N", "74565"}));
    EXPECT_EQ(rows[12].second, "4");
    const Rows server = DeviceRows(Parse(DeviceServer(), "127.0.0.4"));
    EXPECT_EQ(server[3].second, "-");
    EXPECT_EQ(server[12].second, "-");

    EtDevice sd = d;
    const std::uint32_t local[2] = {0x0100007F, 0x0900007F};
    bool noResponse = true;
    Rows r = SocketRows(sd, 1, local, 2, &noResponse);
    EXPECT_FALSE(noResponse);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].second, "127.0.0.9:5000 ( this computer)");
    EXPECT_EQ(r[1].second, "UDP");
    r = SocketRows(sd, 0, local, 2, &noResponse);
    EXPECT_EQ(r[0].second, "None");
    EXPECT_EQ(r[1].second, "-");
    sd.status[0].port.portNumber = 10002;
    sd.status[0].port.portSlaveId = 0x1f;
    r = SocketRows(sd, 0, local, 2, &noResponse);
    ASSERT_EQ(r.size(), 10u);
    EXPECT_EQ(r[9], (std::pair<std::string, std::string>{"port slave id", "0x1f"}));
    sd.status[0].unanswered = 2;
    r = SocketRows(sd, 0, local, 2, &noResponse);
    EXPECT_TRUE(noResponse);
    EXPECT_EQ(r, (Rows{{"ERROR:", "No Response!"}}));
}

TEST(ExplorerSwitch, ConfigurationFileStaysInItsFolder)
{
    EtDevice d = Parse(Controller(2, 1), "127.0.0.2");
    char path[400];
    ASSERT_TRUE(ConfigurationFileFor(d, "C:\\cfg\\", path, sizeof path));
    EXPECT_STREQ(path, "C:\\cfg\\axis_v2.rvx");
    const char *refused[] = {"..\\x", "../x", "..", "a..b", "C:x", "\\\\host\\s", "a b", "", "x/y", "a\\b"};
    for (const char *name : refused) {
        std::strcpy(d.firmware, name);
        EXPECT_FALSE(ConfigurationFileFor(d, "C:\\cfg\\", path, sizeof path)) << name;
        EXPECT_STREQ(path, "") << name;
    }
    std::strcpy(d.firmware, "Drive-1.2_b");
    EXPECT_TRUE(ConfigurationFileFor(d, "C:\\cfg", path, sizeof path));
    EXPECT_STREQ(path, "C:\\cfg\\Drive-1.2_b.rvx");
    // A device server goes by its company.
    const EtDevice s = Parse(DeviceServer(), "127.0.0.4");
    EXPECT_TRUE(ConfigurationFileFor(s, "C:\\cfg\\", path, sizeof path));
    EXPECT_STREQ(path, "C:\\cfg\\Lantronix.rvx");
}

TEST(ExplorerSwitch, SlaveIdsFromTheWireAndToolbarState)
{
    EXPECT_TRUE(ValidSlaveId(0));
    EXPECT_TRUE(ValidSlaveId(31));
    EXPECT_FALSE(ValidSlaveId(32));
    EXPECT_FALSE(ValidSlaveId(255));
    EXPECT_FALSE(ValidSlaveId(-1));
    Bytes b = Controller(2, 1, 1);
    b[17] = 200;
    EXPECT_FALSE(WantsStopCounter(Parse(b, "127.0.0.2")));

    Selection s;
    ToolbarState t = ToolbarStateOf(s);
    EXPECT_FALSE(t.test || t.boot || t.normal || t.connect || t.breakLink || t.newIp);
    s.device = s.socket = s.controller = true;
    t = ToolbarStateOf(s);
    EXPECT_TRUE(t.test && t.boot && t.connect && t.connectSwitch && t.newIp);
    EXPECT_FALSE(t.normal || t.breakLink);
    s.socketHasPeer = s.deviceInBoot = true;
    t = ToolbarStateOf(s);
    EXPECT_TRUE(t.normal && t.breakLink);
    EXPECT_FALSE(t.connect);
}
