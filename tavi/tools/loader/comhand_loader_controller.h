// The controller's side of a load over the communication handler: the mode
// switch, the Local Net busy flag, the shared-link test and the
// re-synchronisation frames are the handler's own.
#pragma once
#include "tavi/core/controller/comhand.h"
#include "tavi/tools/loader/access_loader_link.h"

namespace tavi::loader {

class ComhandLoaderController final : public LoaderController {
public:
    // askPoll: the engine's wait for boot mode asks the loader poll for its
    // next report (a loader window in the poll list).
    explicit ComhandLoaderController(COMHAND &com, bool askPoll = false) : com_(com), askPoll_(askPoll) {}

    // Back to normal mode also after a failure that made the link recover.
    int SetSlaveMode(int slave, int mode) override
    {
        return mode == 0 ? com_.SetSlaveMode(slave, 0) : com_.SwitchToNormalMode(slave);
    }
    void SetLocalNetBusy(bool busy) override { com_.SetLocalNetBusy(busy ? 1 : 0); }
    bool SharedLink() override { return com_.LinkShared(); }
    int SendResyncFrame(int slave) override { return com_.SendResyncFrame(slave); }
    void SendNextLoaderRequest() override
    {
        if (askPoll_)
            com_.SendNextLoaderRequest();
    }

private:
    COMHAND &com_;
    bool askPoll_;
};

}  // namespace tavi::loader
