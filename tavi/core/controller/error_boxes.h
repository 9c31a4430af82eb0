// The process-wide switch of the error boxes of database loading and of the
// version check (disErrMsgBox). Beeps sound either way.
#pragma once

namespace tavi {

bool ErrorBoxesDisabled();
void SetErrorBoxesDisabled(bool disabled);

}  // namespace tavi
