/*
 * Holds two switches shared by all controllers, for the error boxes and the version window. Both
 * start as not disabled, and being atomic they need no lock.
 */
#include "tavi/core/controller/error_boxes.h"

#include <atomic>

namespace tavi {
namespace {
std::atomic<bool> g_disabled{false};
std::atomic<bool> g_versionWindowDisabled{false};
}

bool ErrorBoxesDisabled() { return g_disabled.load(); }
void SetErrorBoxesDisabled(bool disabled) { g_disabled.store(disabled); }

bool VersionWindowDisabled() { return g_versionWindowDisabled.load(); }
void SetVersionWindowDisabled(bool disabled) { g_versionWindowDisabled.store(disabled); }

}  // namespace tavi
