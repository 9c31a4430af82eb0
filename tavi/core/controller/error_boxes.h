// The process-wide switches of the error boxes of database loading and of
// the version check (disErrMsgBox), and of the firmware version window that
// a version mismatch opens (disAllErrMsgBox switches both). Beeps sound
// either way.
#pragma once

namespace tavi {

bool ErrorBoxesDisabled();
void SetErrorBoxesDisabled(bool disabled);

bool VersionWindowDisabled();
void SetVersionWindowDisabled(bool disabled);

}  // namespace tavi
