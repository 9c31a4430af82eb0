// Received EtherCAT frames: anyone on the segment can send one that passes
// the capture filter. Every record the parser returns lies inside the bytes
// received and inside the length the EtherCAT header gives.
#include "tests/fuzz/fuzz_support.h"

#include "tavi/core/medium/ecat/ecat_frame.h"

using namespace tavi::ecat;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    Datagram d[kMaxRecords];
    const int n = ParseDatagrams(data, size, d);
    FUZZ_CHECK(n >= -1 && n <= kMaxRecords);
    const std::size_t end = size < kFrameHeader ? 0 : kFrameHeader + DeclaredFrameLength(data, size);
    for (int i = 0; i < n; ++i) {
        FUZZ_CHECK(d[i].datagram >= data + kFrameHeader);
        FUZZ_CHECK(d[i].data + d[i].length + 2 <= data + size);
        FUZZ_CHECK(d[i].data + d[i].length + 2 <= data + end);
    }
    return 0;
}
