/*
 * Checks the slave, then reads through capped_, so that the transfer sees the limited retry count.
 */
#include "tavi/tools/loader/access_version_reader.h"

namespace tavi::loader {

int AccessVersionReader::ReadElements(uint32_t address, uint32_t *elements, int count, uint8_t *status)
{
    if (int r = access::CheckSlave(slave_))
        return r;
    return access::TransferArray(capped_, slave_, elements, address, count, access::kModeWord, true, status);
}

}  // namespace tavi::loader
