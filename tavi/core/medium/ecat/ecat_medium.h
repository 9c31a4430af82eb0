// EtherCAT as the medium of a controller link: controller frames go into
// the slaves' in-rings through the master, and the master's poll hands the
// reader whole frames, one per read. A purge of the line restarts the
// streams of all slaves.
#pragma once
#include <atomic>
#include <functional>
#include <memory>

#include "tavi/core/frame/frame_codec.h"
#include "tavi/core/medium/ecat/ecat_master.h"
#include "tavi/core/medium/medium.h"

namespace tavi::medium {

class EcatMedium : public Medium {
public:
    explicit EcatMedium(std::shared_ptr<ecat::EcatMaster> master) : master_(std::move(master)) {}

    // Each frame of the bytes to the slave named in its byte 2: 0, or 1 when
    // the master refused one (slave not on the bus, master paused, the
    // slave's in-ring full) or a send failed: its request then goes without
    // answer and fails as such.
    int Write(const uint8_t *bytes, std::size_t count) override;
    // One whole frame of the poll. A frame of a wrong slave (1), part of a
    // frame published (2) and a wrong sum (5) are line errors of that
    // result; without adapter the read fails (1). A scan answer ends the
    // read without bytes, after the scan hook.
    int Read(uint8_t *buffer, std::size_t count, int32_t timeoutMs, std::size_t *got) override;
    void Purge() override;
    void Wake() override { master_->Wake(); }
    void Close() override { master_->Stop(); }

    ecat::EcatMaster &Master() { return *master_; }
    // Called in the reader's thread when the master's poll has a scan
    // answer (the slave set on the bus); set before the reader starts.
    void SetScanHook(std::function<void()> hook) { onScan_ = std::move(hook); }

private:
    std::shared_ptr<ecat::EcatMaster> master_;
    std::atomic<int32_t> timeout_{-1};
    std::function<void()> onScan_;
    uint8_t frame_[frame::kFrameCapacity] = {};
};

}  // namespace tavi::medium
