// The CAN bus as a medium: one channel of the CAN interface library, on the
// bus at the settings' bit rate; controller frames go out and come in through
// CanLink. The link engine's reader reads whole frames, one per read.
#pragma once
#include <memory>

#include <windows.h>

#include "tavi/core/medium/can/can_link.h"
#include "tavi/core/medium/can/canlib_binding.h"
#include "tavi/core/medium/medium.h"
#include "tavi/core/settings/comm_settings.h"

namespace tavi::medium {

// The link's configuration from the settings record.
CanLinkConfig CanLinkConfigFrom(const CommSettings &s, uint8_t pcuByte);

class CanMedium : public Medium {
public:
    ~CanMedium() override;

    // Opens channel 0 and puts it on the bus at the configured bit rate.
    // A failing call is shown with its name as caption ("canOpenChannel: ",
    // "canBusOn: ", "canSetBusParams: "); open and bus-on failures leave
    // nothing open and return null. Boxes are shown: call without locks.
    // events must outlive the medium.
    static std::unique_ptr<CanMedium> Open(const Canlib &lib, const CanLinkConfig &config, CanEvents &events);

    int Write(const uint8_t *bytes, std::size_t count) override { return link_->Write(bytes, count); }
    int Read(uint8_t *buffer, std::size_t count, int32_t timeoutMs, std::size_t *got) override
    {
        return link_->ReadFrame(buffer, count, timeoutMs, got);
    }
    void Purge() override { link_->Purge(); }
    void Wake() override { link_->Wake(); }
    // Bus off and close the channel.
    void Close() override;

    int Handle() const { return handle_; }
    CanLink &Link() { return *link_; }

    // Shows a failing library call: its text (or "Fail to get can error
    // %ld") in a top-most box with the caption. Status 0 shows nothing.
    static void ShowError(const Canlib &lib, int status, const char *caption);

private:
    class Channel;
    CanMedium() = default;

    const Canlib *lib_ = nullptr;
    int handle_ = -1;
    std::unique_ptr<Channel> channel_;
    std::unique_ptr<CanLink> link_;
};

}  // namespace tavi::medium
