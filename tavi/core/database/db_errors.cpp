/*
 * Hands collected load errors to a message sink in list order; disabling message boxes leaves the
 * beep in place.
 */
#include "tavi/core/database/db_errors.h"

namespace tavi {

void ReportDbLoadErrors(const std::vector<DbLoadError> &errors, DbMessageSink &sink,
                        bool disErrMsgBox)
{
    for (const DbLoadError &e : errors) {
        sink.Beep();
        if (!disErrMsgBox)
            sink.ShowError(e.caption.c_str(), e.text.c_str());
    }
}

}  // namespace tavi
