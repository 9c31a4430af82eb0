// The controller variant that also takes frames beginning with a
// host-chosen PCU start byte (setModeEx mode 1).
#pragma once
#include "tavi/core/controller/mrvx.h"

namespace tavi {

class MRVXPCU : public MRVX {
public:
    // The PCU start byte is set once the object is built, so that nothing
    // run during construction sees PCU framing.
    MRVXPCU(const char *cnfFolder, const char *cnfFile, uint8_t pcuStartByte);

    // PCU frames: byte 0 the start byte, byte 1 the length L, L bytes in
    // all, no checksum. On a serial line the link engine's frame stream cuts
    // them by the PCU start byte this object gives it when the medium opens
    // (a start byte of 0 or 0xAA takes no PCU frames); their payload goes to
    // pcuFrame under pcuLock (StorePcuFrame). These operations are the
    // variant's entry points for the media that read frames themselves.
    int ReadSerial(uint8_t *buffer, int count, int timeoutMs, int check, int partialSum) override;
    int ReadTerminalFrame(void *terminal, int timeoutMs, int check) override;
    int OpenEthernet(int flag) override;
};

}  // namespace tavi
