/*
 * Turns the receive times of a line of slaves into delays relative to the first slave.
 */
#include "tavi/core/medium/ecat/ecat_clock.h"

#include <vector>

namespace tavi::ecat {

void ClockDelays(const uint32_t *port0, const uint32_t *port1, int n, int32_t *delays)
{
    if (n <= 0)
        return;
    std::vector<int32_t> d(n, 0);
    // Unsigned subtraction survives a wrap: 0xFFFFFFF0 to 0x10 gives 0x20, halved to 16.
    for (int i = 0; i + 1 < n; ++i)
        d[i] = static_cast<int32_t>((port1[i] - port0[i]) / 2u);
    for (int j = 0; j < n; ++j)
        delays[j] = d[0] - d[j];
}

}  // namespace tavi::ecat
