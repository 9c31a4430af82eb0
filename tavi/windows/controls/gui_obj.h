// The common base of the drawn widgets that a window keeps in its object
// lists (frames, progress bars): a page number and a draw operation.
#pragma once
#include <windows.h>

#include <cstdint>

namespace tavi {

class GuiObj {
public:
    static constexpr std::int32_t kNoPage = -100;
    virtual ~GuiObj() = default;
    virtual void Draw(HDC dc) = 0;
    std::int32_t page = kNoPage;
};

}  // namespace tavi
