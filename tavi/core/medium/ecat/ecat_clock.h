// Distributed-clock arithmetic of the master's start-up.
#pragma once
#include <cstdint>

namespace tavi::ecat {

// The delays from the receive times at ports 0 and 1 of each slave (in bus
// order): d(i) = (port1 - port0) / 2, d(last) = 0, and the delay of slave j
// is d(0) - d(j). The times are 32-bit and wrap: their differences are
// taken modulo 2^32.
void ClockDelays(const uint32_t *port0, const uint32_t *port1, int n, int32_t *delays);

}  // namespace tavi::ecat
