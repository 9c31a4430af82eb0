// The loader engine's link over the library's access layer: the boot
// loader's system variables, flash frames and flash reads of one slave go
// through the same synchronous requests, posts and array transfers as every
// other access, so the controller needs nothing of its own for a load
// (its ControllerLink is the access link; the tests use a simulated one).
#pragma once
#include "tavi/core/access/access_workers.h"
#include "tavi/tools/loader/loader_link.h"

namespace tavi::loader {

class AccessLoaderLink : public LoaderLink {
public:
    AccessLoaderLink(access::AccessLink &link, int slave) : link_(link), slave_(slave) {}

    int ReadSysVar(int index, uint32_t *value, uint8_t *status) override;
    int WriteSysVar(int index, uint32_t value, uint8_t *status) override;
    int PostSysVar(int index, uint32_t value) override;
    bool SysVarAddress(int index, uint32_t *address) override;
    int WriteVarByName(const char *name, int32_t value) override;
    int ReadLong(uint32_t address, uint32_t *value, uint8_t *status) override;
    int SendFlashWords(uint32_t address, const uint16_t *words, int count, bool twoAddresses) override;
    int ReadElements(uint32_t address, uint32_t *elements, int count) override;
    // Boot mode: 1 posted to sw_reset (or the core type's default, or
    // bootst); normal mode: 1 posted to comreboot.
    int SetSlaveMode(int mode) override;
    int Slave() override { return slave_; }

    // The slave's core type from the database.
    int CoreType();

private:
    int Address(int index, uint32_t *address);
    int Read(uint32_t address, uint32_t *value, uint8_t *status);
    int Write(uint32_t address, uint32_t value, uint8_t *status);
    int Post(uint32_t address, uint32_t value);

    access::AccessLink &link_;
    int slave_;
};

}  // namespace tavi::loader
