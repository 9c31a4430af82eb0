// The controller's side of a load over the communication handler: the mode
// switch, the Local Net busy flag, the shared-link test and the
// re-synchronisation frames are the handler's own.
#pragma once
#include "tavi/core/controller/comhand.h"
#include "tavi/tools/loader/access_loader_link.h"

namespace tavi::loader {

class ComhandLoaderController final : public LoaderController {
public:
    explicit ComhandLoaderController(COMHAND &com) : com_(com) {}

    // Back to normal mode also after a failure that made the link recover.
    int SetSlaveMode(int slave, int mode) override
    {
        return mode == 0 ? com_.SetSlaveMode(slave, 0) : com_.SwitchToNormalMode(slave);
    }
    void SetLocalNetBusy(bool busy) override { com_.SetLocalNetBusy(busy ? 1 : 0); }
    bool SharedLink() override { return com_.LinkShared(); }
    int SendResyncFrame(int slave) override { return com_.SendResyncFrame(slave); }

private:
    COMHAND &com_;
};

}  // namespace tavi::loader
