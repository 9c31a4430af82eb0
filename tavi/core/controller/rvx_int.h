// The interface layer of a controller object: shared window resources, the
// values of the last process update, the firmware name window.
#pragma once
#include "tavi/core/controller/comhand.h"

namespace tavi {

class LOADFIRMNAME;

class RvxInt : public COMHAND {
public:
    static constexpr int kProcessValues = 24;

    // With openMedium the medium of the settings is opened at once.
    RvxInt(bool openMedium, const char *cnfFolder, const char *cnfFile, const char *settingsFileName,
           const char *envListFileName);
    ~RvxInt() override;

    void Shutdown() override;
    void ResumePolling() override;
    // The process update in frameBuffer (on the reader thread, inside
    // comLock): the values of its mask bits that the frame holds, then the
    // acknowledgement (AckProcessUpdate with 1).
    void OnProcessUpdate() override;

    // Values of the last process updates by mask bit, and how many values
    // the last one held; guarded by comLock.
    int32_t processValues[kProcessValues] = {};
    int32_t processValueCount = 0;
    // The protected firmware name window (null while none is open).
    HWND firmNameWindow = nullptr;
    SBOOT *firmNameDlg = nullptr;
    // loadFirmName (tavi/tools/loaderwin): the name (null: the slave's own)
    // written into the slave's name page through the window. 0 written, -1
    // the window could not be opened, -2 not written (the window stays).
    int RunFirmNameWindow(const char *name, int slave);
    // The window made, or brought to the front; null when it could not be
    // made (said in a box).
    LOADFIRMNAME *OpenFirmNameWindow();
    // The host's automatic loading of slaves 31 down to 0, without questions
    // (tavi/tools/autoload): the run's error count (the window is closed
    // when it is 0), or -2 when the window could not be opened.
    int RunAutoLoad(int compileTest);

protected:
    void CloseFirmNameWindow();
    void CloseFirmWindow();
};

}  // namespace tavi
