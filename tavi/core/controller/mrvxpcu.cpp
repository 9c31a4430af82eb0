/*
 * Adds a stored start byte to MRVX; the read and open overrides forward their arguments and return
 * the base result unchanged.
 */
#include "tavi/core/controller/mrvxpcu.h"

namespace tavi {

MRVXPCU::MRVXPCU(const char *cnfFolder, const char *cnfFile, uint8_t pcuStartByte) : MRVX(cnfFolder, cnfFile)
{
    // The MRVX constructor has completed by now; the lock covers just this store.
    LockGuard guard(pcuLock);
    pcuByte = pcuStartByte;
}

int MRVXPCU::ReadSerial(uint8_t *buffer, int count, int timeoutMs, int check, int partialSum)
{
    return MRVX::ReadSerial(buffer, count, timeoutMs, check, partialSum);
}

int MRVXPCU::ReadTerminalFrame(void *terminal, int timeoutMs, int check)
{
    int r = MRVX::ReadTerminalFrame(terminal, timeoutMs, check);
    return r;
}

int MRVXPCU::OpenEthernet(int flag) { return MRVX::OpenEthernet(flag); }

}  // namespace tavi
