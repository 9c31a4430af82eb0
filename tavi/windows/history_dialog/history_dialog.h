// The history logger dialog (hisDlg): the file name, maximum size and
// lines-per-update fields, the check box "Save to file on line", and the
// buttons "Apply", "Start", "Stop" and "Close" of one controller's history
// logger. It runs on the thread that runs the GUI requests and calls the
// controller's start and stop there, holding no lock of the controller.
//
// The status window opens it with OpenHistoryDialog beside itself, destroys
// it (deletes the object) when it gets UM_DIALOG_CLOSED with identifier 0,
// and calls OnUpdateCheck after the logger started or stopped elsewhere.
#pragma once
#include <windows.h>

#include "tavi/windows/dialogs/base_dlg.h"
#include "tavi/windows/history_dialog/history_dialog_rules.h"

namespace tavi {

class COMHAND;

class hisDlg : public DLG_BGCOLOR {
public:
    static constexpr COLORREF kBackground = 0xD2DADE;
    static constexpr COLORREF kLabelColor = 0x1E3214;
    static constexpr COLORREF kFieldText = 0x000000;
    static constexpr COLORREF kFieldBackground = 0xFFFFFF;
    static constexpr COLORREF kButtonText = 0x000000;
    static constexpr const char *kTitle = "History logger configuration";
    static constexpr const char *kClassName = "dlgsocwin";
    static constexpr int kClientWidth = 440;

    // Slots of the coloured buttons.
    enum { kSlotOnLine, kSlotApply, kSlotStart, kSlotStop, kSlotClose, kSlotCount };
    // Indexes of the edit fields.
    enum { kFieldName, kFieldMaximum, kFieldLines };

    hisDlg(HWND owner, COLORREF background, COMHAND &com);

    // Builds the frame and its controls, then sizes the client area to 440
    // wide and as high as the last button's bottom plus 6.
    HWND Create(const char *className, const char *title, DWORD style, const RECT &rect, HWND parent,
                DWORD exStyle = 0) override;

    // The enable and read-only rules for the logger's current state.
    void OnUpdateCheck();
    // Fields to settings and "hisparam.sav", then settings to fields.
    void OnApply();
    // Fields to settings, then the logger is started.
    void OnStart();
    void OnStop();

    // Fields to the logger's settings, written to "hisparam.sav". A value
    // that cannot be valid is refused (its setting keeps the previous value)
    // and a box says which; returns false then. A file that cannot be
    // written is reported by a box too (the settings are still taken).
    bool SaveParams();
    // Settings to fields and the check box, then the rules (OnUpdateCheck).
    void LoadFields();

    CButtonColor *Control(int slot) const { return ColorButton(slot); }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    bool Checked() const;
    void EnableControl(int slot, bool on) const;
    bool ControlEnabled(int slot) const;

    COMHAND &com_;
};

// Opens the history logger dialog of a controller beside its owner (owner
// rectangle in screen pixels, see HistoryDialogPlacement), filled from the
// logger's settings and shown. On failure shows "Fail to open the history
// config window" with the system's text and returns null. The caller
// deletes the dialog.
hisDlg *OpenHistoryDialog(COMHAND &com, HWND owner, const RECT &ownerRect);

}  // namespace tavi
