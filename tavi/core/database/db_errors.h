// Failures met while building a slave database. The build only collects
// them; the caller reports them once it has released its locks, so that no
// message box is open while communication waits.
#pragma once
#include <string>
#include <vector>

namespace tavi {

enum class DbErrorKind {
    Configuration,  // the configuration file
    Variables,      // a variable file or user variable file
    Labels,         // a user label file
    Messages,       // a user message file
    States,         // a state file
    NameTable,      // states and variables of a slave
};

struct DbLoadError {
    DbErrorKind kind;
    int code;          // the loader's code (negative), or ConfigError for the configuration
    int slave;         // -1 for the configuration file
    std::string file;  // the file concerned (may be empty)
    int line;          // line number in that file, 0 when none
    std::string caption;
    std::string text;
};

// Where the boxes of a build go: the library's message-box gateway in the
// product, a recorder in tests.
class DbMessageSink {
public:
    virtual ~DbMessageSink() = default;
    virtual void Beep() = 0;
    // A top-most, task-modal box with the error icon.
    virtual void ShowError(const char *caption, const char *text) = 0;
};

// Beeps for every error and shows its box unless message boxes are disabled.
void ReportDbLoadErrors(const std::vector<DbLoadError> &errors, DbMessageSink &sink,
                        bool disErrMsgBox);

}  // namespace tavi
