/*
 * Runs one open channel of the CAN library as a medium. Open takes the channel, goes on the bus,
 * then builds the adapter over the raw handle and the link over the adapter. From then on frames
 * pass from the link through the adapter to the library, and received messages come back the same
 * way. The library's statuses pass through unchanged, which lets the link tell an empty queue from
 * a failure.
 */
#include "tavi/core/medium/can/can_medium.h"

#include <cstdio>

#include "tavi/core/msgbox/msgbox.h"

namespace tavi::medium {

// The library's calls on one open handle.
class CanMedium::Channel : public CanChannel {
public:
    Channel(const Canlib &lib, int handle) : lib_(lib), handle_(handle) {}

    int Write(uint32_t id, const uint8_t *data, uint32_t dlc, uint32_t flags) override
    {
        return lib_.canWrite(handle_, long(id), const_cast<uint8_t *>(data), dlc, flags);
    }
    int WaitForMessage(uint32_t ms) override { return lib_.canReadSync(handle_, ms); }
    int Read(CanMessage &m) override { return ReadWith(false, m); }
    int ReadSpecific(uint32_t id, CanMessage &m) override
    {
        m.id = id;
        return ReadWith(true, m);
    }
    int ReadErrorCounters(uint32_t *tx, uint32_t *rx, uint32_t *overruns) override
    {
        // The library fills unsigned variables of its own type; starting them at 0 gives the
        // caller defined values even when the call fails.
        unsigned t = 0, r = 0, o = 0;
        const int status = lib_.canReadErrorCounters(handle_, &t, &r, &o);
        *tx = t;
        *rx = r;
        *overruns = o;
        return status;
    }
    int ClearErrorCounters() override
    {
        return lib_.canIoCtl(handle_, CANLIB_IOCTL_CLEAR_ERROR_COUNTERS, nullptr, 0);
    }
    int SetBitRate(long constant) override { return lib_.canSetBusParams(handle_, constant, 0, 0, 0, 0, 0); }

private:
    // Reads into locals and copies them to m only on success, so an empty or failed read leaves m
    // as it was, apart from the id that ReadSpecific has set.
    int ReadWith(bool specific, CanMessage &m)
    {
        // For a specific read this is the identifier to look for; a plain read overwrites it with
        // the one received.
        long id = long(m.id);
        unsigned dlc = 0, flags = 0;
        unsigned long time = 0;
        uint8_t data[kCanMessageBytes] = {};
        const int status = specific ? lib_.canReadSpecific(handle_, id, data, &dlc, &flags, &time)
                                    : lib_.canRead(handle_, &id, data, &dlc, &flags, &time);
        if (status != kCanOk)
            return status;
        m.id = uint32_t(id);
        // Holds dlc to the size of data, so a reported 12 becomes 8 and a loop up to dlc stays
        // inside the array.
        m.dlc = dlc > kCanMessageBytes ? uint32_t(kCanMessageBytes) : dlc;
        m.flags = flags;
        for (std::size_t i = 0; i < kCanMessageBytes; ++i)
            m.data[i] = data[i];
        return status;
    }

    const Canlib &lib_;
    const int handle_;
};

CanLinkConfig CanLinkConfigFrom(const CommSettings &s, uint8_t pcuByte)
{
    CanLinkConfig c;
    c.txBase = uint32_t(s.canTxBase);
    c.rxBase = uint32_t(s.canRxBase);
    c.flags = uint32_t(s.canFlags);
    c.bitRateIndex = s.canBitRate;
    c.pcuByte = pcuByte;
    return c;
}

void CanMedium::ShowError(const Canlib &lib, int status, const char *caption)
{
    if (status == kCanOk)
        return;
    char text[300];
    if (lib.canGetErrorText(status, text, sizeof text) != kCanOk)
        std::snprintf(text, sizeof text, "Fail to get can error %ld", long(status));
    // Ends the text even if the library filled the whole buffer.
    text[sizeof text - 1] = '\0';
    ShowBox(text, caption, MB_OK | MB_TOPMOST);
}

std::unique_ptr<CanMedium> CanMedium::Open(const Canlib &lib, const CanLinkConfig &config, CanEvents &events)
{
    const int handle = lib.canOpenChannel(0, CANLIB_OPEN_FLAGS);
    if (handle < 0) {
        ShowError(lib, handle, "canOpenChannel: ");
        return nullptr;
    }
    const int on = lib.canBusOn(handle);
    if (on != kCanOk) {
        ShowError(lib, on, "canBusOn: ");
        lib.canClose(handle);   // nothing stays open behind a failed open
        return nullptr;
    }
    std::unique_ptr<CanMedium> m(new CanMedium);
    m->lib_ = &lib;
    m->handle_ = handle;
    // The link keeps a reference to the channel, so the channel is made first; as the earlier
    // member it is also destroyed last.
    m->channel_.reset(new Channel(lib, handle));
    m->link_.reset(new CanLink(*m->channel_, events));
    // A refused bit rate is only shown: the medium is still returned, open and on the bus.
    ShowError(lib, m->link_->Configure(config), "canSetBusParams: ");
    m->link_->Flush(true, 0, kCanSlaveCount);   // no reader yet: done here
    return m;
}

CanMedium::~CanMedium() { Close(); }

void CanMedium::Close()
{
    // A negative handle means closed, so the destructor does nothing after an explicit Close.
    if (handle_ < 0)
        return;
    lib_->canBusOff(handle_);
    lib_->canClose(handle_);
    handle_ = -1;
}

}  // namespace tavi::medium
