// Frame helpers of the access tests: readable hex vectors, answers with their
// checksum, and the demo configuration's database.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "tavi/core/database/rvx_database.h"
#include "tavi/core/frame/frame_codec.h"
#include "tests/unit/frame/hex.h"

// An answer frame: start 0xAA, L, status, data bytes, checksum. Exactly
// L + 1 bytes, so a decoder reading past it is caught by the sanitizers.
inline std::vector<uint8_t> Answer(uint8_t status, std::vector<uint8_t> data)
{
    std::vector<uint8_t> f(data.size() + 4, 0);
    f[0] = 0xAA;
    f[1] = uint8_t(3 + data.size());
    f[2] = status;
    for (std::size_t i = 0; i < data.size(); ++i)
        f[3 + i] = data[i];
    tavi::frame::FrameChecksum(f.data());
    return f;
}

inline std::string FrameHex(const tavi::frame::ControllerFrame &f)
{
    return ToHex(f.b, f.Size());
}

inline tavi::RvxDatabase &DemoDb()
{
    static tavi::RvxDatabase *db = [] {
        auto *d = new tavi::RvxDatabase();
        d->Build((std::string(TAVI_SOURCE_DIR) + "/examples/config").c_str(), nullptr, nullptr);
        return d;
    }();
    return *db;
}
