#include "tavi/core/controller/error_boxes.h"

#include <atomic>

namespace tavi {
namespace {
std::atomic<bool> g_disabled{false};
}

bool ErrorBoxesDisabled() { return g_disabled.load(); }
void SetErrorBoxesDisabled(bool disabled) { g_disabled.store(disabled); }

}  // namespace tavi
