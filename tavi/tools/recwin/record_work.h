// The record sessions' GUI requests (open session 0, its clip and trigger
// settings, closing all sessions) are installed on first use.
#pragma once

namespace tavi {

void InstallRecordWork();

}  // namespace tavi
