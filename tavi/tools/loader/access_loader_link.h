// The loader engine's link over the library's access layer: the boot
// loader's system variables, flash frames and flash reads of one slave go
// through the same synchronous requests, posts and array transfers as every
// other access; the mode switch and the link's sharing go to the controller
// (the tests use a simulated link and controller).
#pragma once
#include "tavi/core/access/access_workers.h"
#include "tavi/tools/loader/loader_link.h"

namespace tavi::loader {

// What a load needs of the controller beyond its requests: the mode switch
// with the controller's own steps around it (boot pause, link reconnect,
// a Remote Net link's control request), the Local Net terminal's busy flag,
// whether other programs share the link, and re-synchronisation frames.
class LoaderController {
public:
    // 0 boot, 1 normal; not waited for.
    virtual int SetSlaveMode(int slave, int mode) = 0;
    virtual void SetLocalNetBusy(bool busy) = 0;
    // Local Net clients or a Remote Net link see the slave's traffic.
    virtual bool SharedLink() = 0;
    virtual int SendResyncFrame(int slave) = 0;
    virtual void SendNextLoaderRequest() {}

protected:
    ~LoaderController() = default;
};

class AccessLoaderLink : public LoaderLink {
public:
    AccessLoaderLink(access::AccessLink &link, LoaderController &controller, int slave)
        : link_(link), controller_(controller), slave_(slave) {}

    int ReadSysVar(int index, uint32_t *value, uint8_t *status) override;
    int WriteSysVar(int index, uint32_t value, uint8_t *status) override;
    int PostSysVar(int index, uint32_t value) override;
    bool SysVarAddress(int index, uint32_t *address) override;
    int WriteVarByName(const char *name, int32_t value) override;
    int ReadLong(uint32_t address, uint32_t *value, uint8_t *status) override;
    int SendFlashWords(uint32_t address, const uint16_t *words, int count, bool twoAddresses) override;
    int ReadElements(uint32_t address, uint32_t *elements, int count) override;
    // Through the controller's mode switch.
    int SetSlaveMode(int mode) override { return controller_.SetSlaveMode(slave_, mode); }
    void SendNextLoaderRequest() override { controller_.SendNextLoaderRequest(); }
    void SetLocalNetBusy(bool busy) override { controller_.SetLocalNetBusy(busy); }
    bool SharedLink() override { return controller_.SharedLink(); }
    void SendResyncFrame() override { controller_.SendResyncFrame(slave_); }
    int Slave() override { return slave_; }

    // The slave's core type from the database.
    int CoreType();

private:
    int Address(int index, uint32_t *address);
    int Read(uint32_t address, uint32_t *value, uint8_t *status);
    int Write(uint32_t address, uint32_t value, uint8_t *status);

    access::AccessLink &link_;
    LoaderController &controller_;
    int slave_;
};

}  // namespace tavi::loader
