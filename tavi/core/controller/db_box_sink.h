// Load errors of the slave database shown through the message-box gateway.
#pragma once
#include "tavi/core/database/db_errors.h"

namespace tavi {

class BoxDbMessageSink : public DbMessageSink {
public:
    void Beep() override;
    void ShowError(const char *caption, const char *text) override;
};

// Beeps, and shows the boxes unless disErrMsgBox switched them off. Call
// with no lock of the controller held.
void ReportDatabaseErrors(const std::vector<DbLoadError> &errors);

}  // namespace tavi
