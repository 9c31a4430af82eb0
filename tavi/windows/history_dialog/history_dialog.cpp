/*
 * Builds the logger dialog from constant tables and moves values between its controls and the
 * settings held in the controller's history object. A click arrives in WindowProc, which passes it
 * to a handler if the matching button is enabled. Apply and Start go through SaveParams (fields to
 * settings to file) and then LoadFields (settings back to fields), which ends in OnUpdateCheck.
 * OnUpdateCheck derives the control states from the running logger and the check box, so it can be
 * called again at any time after Create.
 */
#include "tavi/windows/history_dialog/history_dialog.h"

#include <string>

#include "tavi/core/controller/comhand.h"
#include "tavi/core/msgbox/msgbox.h"
#include "tavi/core/util/settings.h"
#include "tavi/windows/controls/prog_bar_win.h"
#include "tavi/windows/font/text_font.h"
#include "tavi/windows/font/text_layout.h"

namespace tavi {

namespace {

constexpr const char *kOpenFailure = "Fail to open the history config window";
constexpr const char *kSaveFailure = "Fail to save the history logger settings";

struct LabelDef {
    const char *text;
    int x, y;
    std::int32_t flags;
};
// "Maximum Size:" and "each:" end where their fields begin.
constexpr LabelDef kLabels[] = {
    {"Log file name:", 5, 5, 0}, {"Maximum Size:", 113, 45, kLabelRight}, {"Lines", 267, 45, 0},
    {"each:", 58, 105, kLabelRight}, {"Lines", 182, 105, 0},
};

struct FieldDef {
    int id;
    RECT rect;
};
// The rows stand in the order of kFieldName, kFieldMaximum and kFieldLines, by which the fields
// are looked up later; keep the two in step.
constexpr FieldDef kFields[] = {
    {kHisFieldFileName, {5, 19, 435, 36}},
    {kHisFieldMaximum, {115, 45, 265, 62}},
    {kHisFieldLines, {60, 105, 180, 122}},
};

constexpr RECT kOnLineFrame{10, 75, 270, 130};

struct ButtonDef {
    int slot;
    int command;
    const char *text;
    const char *tip;
};
constexpr ButtonDef kButtons[] = {
    {hisDlg::kSlotApply, kHisCmdApply, "Apply", "Apply setting"},
    {hisDlg::kSlotStart, kHisCmdStart, "Start", "Apply setting and start logger"},
    {hisDlg::kSlotStop, kHisCmdStop, "Stop", "stop logger"},
    {hisDlg::kSlotClose, kHisCmdClose, "Close", "Close this dialog"},
};
constexpr int kButtonLeft = 320, kButtonRight = 430, kButtonTop = 45, kButtonStep = 31, kButtonHeight = 25;
constexpr int kClientBelowButtons = 6;

// Returns false with a non-zero last error when the write fails or comes out short, so that the
// caller can report a cause.
bool WriteParamsFile(const HistoryParams &params)
{
    unsigned char bytes[kHistoryParamsFileSize];
    FormatHistoryParams(params, bytes);
    HANDLE f = OpenSettingsFile(kHistoryParamsFileName, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return false;
    DWORD n = 0;
    const bool ok = WriteFile(f, bytes, sizeof bytes, &n, nullptr) && n == sizeof bytes;
    // Read before CloseHandle, which may itself change the last error.
    const DWORD err = ok ? 0 : GetLastError();
    CloseHandle(f);
    if (!ok)
        SetLastError(err ? err : ERROR_WRITE_FAULT);
    return ok;
}

}  // namespace

// Only a reference to the controller is kept, so it has to outlive the dialog.
hisDlg::hisDlg(HWND owner, COLORREF background, COMHAND &com) : DLG_BGCOLOR(owner, background), com_(com) {}

HWND hisDlg::Create(const char *className, const char *title, DWORD style, const RECT &rect, HWND parent,
                    DWORD exStyle)
{
    // The frame comes first because the fields and buttons below need its handle as their parent.
    HWND h = DLG_BGCOLOR::Create(className, title, style, rect, parent, exStyle);
    if (!h)
        return nullptr;

    for (const LabelDef &d : kLabels) {
        STRW *label = new STRW;
        InitLabel(label, d.text, d.x, d.y, kLabelColor, d.flags, Background(), 40, nullptr);
        // An object that is not accepted still belongs to this function and is deleted here; the
        // fields and the frame below follow the same rule.
        if (!AddLabel(label)) {
            label->Free();
            delete label;
        }
    }
    for (const FieldDef &d : kFields) {
        TextButton *field = new TextButton(h, kFieldText, static_cast<UINT>(d.id), 0, kFieldBackground, nullptr);
        field->Place(d.rect.left, d.rect.top, d.rect.right, d.rect.bottom, true);
        if (!AddField(field))
            delete field;
    }
    STRECT *frame = new STRECT(Rect{kOnLineFrame.left, kOnLineFrame.top, kOnLineFrame.right, kOnLineFrame.bottom},
                               0, true);
    if (!AddObject(frame))
        delete frame;

    AddColorButton(kSlotOnLine, kButtonText, "Save to file on line", BS_AUTOCHECKBOX | WS_CHILD | WS_VISIBLE,
                   RECT{20, 80, 220, 100}, h, kHisCmdOnLine);
    if (CButtonColor *b = ColorButton(kSlotOnLine))
        ToolTips().AddTool(b->GetHwnd(), "Update the log file on disk while colecting log data");
    int bottom = 0;
    for (int i = 0; i < static_cast<int>(sizeof kButtons / sizeof kButtons[0]); ++i) {
        const ButtonDef &d = kButtons[i];
        // Buttons are stacked 31 pixels apart: the first spans 45 to 70, the fourth 138 to 163.
        const RECT r{kButtonLeft, kButtonTop + i * kButtonStep, kButtonRight,
                     kButtonTop + i * kButtonStep + kButtonHeight};
        bottom = r.bottom;
        AddColorButton(d.slot, kButtonText, d.text, BS_PUSHBUTTON | WS_CHILD | WS_VISIBLE, r, h,
                       static_cast<UINT>(d.command));
        if (CButtonColor *b = ColorButton(d.slot))
            ToolTips().AddTool(b->GetHwnd(), d.tip);
    }

    // The client area: 440 wide, down to the last button plus a margin.
    RECT outer{0, 0, kClientWidth, bottom + kClientBelowButtons};
    // The last button ends at 163, so the client height is 169. The window's actual styles are
    // used to add the caption and borders, which makes left and top negative; hence the
    // differences in the next call.
    AdjustWindowRectEx(&outer, static_cast<DWORD>(GetWindowLongPtrA(h, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongPtrA(h, GWL_EXSTYLE)));
    // This replaces the size passed in rect, while SWP_NOMOVE keeps the position chosen by the
    // opener.
    SetWindowPos(h, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return h;
}

// A missing button or window counts as not checked, so the callers need no test of their own.
bool hisDlg::Checked() const
{
    CButtonColor *b = ColorButton(kSlotOnLine);
    return b && b->GetHwnd() && b->GetCheck() == BST_CHECKED;
}

void hisDlg::EnableControl(int slot, bool on) const
{
    if (CButtonColor *b = ColorButton(slot))
        if (b->GetHwnd())
            EnableWindow(b->GetHwnd(), on ? TRUE : FALSE);
}

bool hisDlg::ControlEnabled(int slot) const
{
    CButtonColor *b = ColorButton(slot);
    return b && b->GetHwnd() && IsWindowEnabled(b->GetHwnd());
}

void hisDlg::OnUpdateCheck()
{
    // Both inputs are read afresh and nothing is remembered between calls, so a start or stop made
    // elsewhere is picked up too.
    const HistoryDialogControls c = HistoryDialogControlStates(com_.history.Running(), Checked());
    for (int i = 0; i < FieldCount(); ++i) {
        TextButton *f = Field(i);
        f->SetLocked(c.fieldsLocked);
        // Locked and enabled are separate states: while the logger runs with the box checked, the
        // lines field is enabled but read-only.
        f->SetEnabled(i != kFieldLines || c.linesEnabled);
        f->Redraw();
    }
    // A field that no longer takes input gives up the caret.
    if (TextButton *f = Field(FocusedField()))
        if (f->Locked() || !f->Enabled())
            FocusFieldAt(-1, -1);
    EnableControl(kSlotOnLine, c.checkEnabled);
    EnableControl(kSlotApply, c.applyEnabled);
    EnableControl(kSlotStart, c.startEnabled);
    EnableControl(kSlotStop, c.stopEnabled);
}

// Accepted values take effect even if another one is refused, and the file is written in both
// cases. The result reports refusals, not file errors: a failed write shows a box but still
// returns true, so Start goes ahead.
bool hisDlg::SaveParams()
{
    HistoryParams &params = com_.history.Params();
    TextButton *name = Field(kFieldName), *maximum = Field(kFieldMaximum), *lines = Field(kFieldLines);
    if (!name || !maximum || !lines)
        return false;
    const HistoryDialogInput input{name->Text(), maximum->Text(), lines->Text(), Checked()};
    const HistoryDialogRefusal refusal = TakeHistoryDialogInput(input, TextField::kMaxLength, params);
    // Composed after the input was taken, because it quotes the values that were kept, and before
    // a box opens.
    const std::string refused = DescribeHistoryRefusal(refusal, input, params);
    if (!WriteParamsFile(params))
        ShowOsError(kSaveFailure, MB_ICONERROR);
    if (refusal.Any()) {
        ShowBox(refused.c_str(), kTitle, MB_OK | MB_ICONWARNING, GetHwnd());
        return false;
    }
    return true;
}

void hisDlg::LoadFields()
{
    const HistoryParams &params = com_.history.Params();
    if (TextButton *f = Field(kFieldName))
        f->SetText(params.fileName);  // a longer name is shown cut (SaveParams keeps it whole)
    if (TextButton *f = Field(kFieldMaximum))
        f->SetLong(params.maximum);
    if (TextButton *f = Field(kFieldLines))
        f->SetLong(params.linesPerUpdate);
    // The box has to be set before OnUpdateCheck, which reads it to decide whether the lines field
    // is enabled.
    if (CButtonColor *b = ColorButton(kSlotOnLine))
        if (b->GetHwnd())
            b->SetCheck(params.updateOnDisk ? BST_CHECKED : BST_UNCHECKED);
    OnUpdateCheck();  // redraws the fields
}

void hisDlg::OnApply()
{
    // The result is not needed here: reloading replaces a refused text with the kept setting and
    // shows an accepted one as stored, so "1500.7" turns into 1500.
    SaveParams();
    LoadFields();
}

void hisDlg::OnStart()
{
    // A refused value stops the start, since && skips the recorder call; SaveParams has already
    // told the user why.
    if (SaveParams() && com_.StartHistoryRecorder() < 0)
        ShowBox("Not enough memory for the history logger", kTitle, MB_OK | MB_ICONERROR, GetHwnd());
    LoadFields();  // the start stores back the limited values
}

void hisDlg::OnStop()
{
    com_.StopHistoryRecorder();
    // Stopping leaves the fields as they are; only the locks and button states need to follow.
    OnUpdateCheck();
}

LRESULT hisDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        // A command whose control is disabled is not carried out, so that
        // nothing changes the settings of a running logger.
        switch (LOWORD(wParam)) {
        case kHisCmdOnLine:
            // An automatic check box has already toggled itself when this message arrives, so the
            // new state is read. The setting itself changes only with Apply or Start.
            OnUpdateCheck();
            return 0;
        case kHisCmdApply:
            if (ControlEnabled(kSlotApply))
                OnApply();
            return 0;
        case kHisCmdStart:
            if (ControlEnabled(kSlotStart))
                OnStart();
            return 0;
        case kHisCmdStop:
            if (ControlEnabled(kSlotStop))
                OnStop();
            return 0;
        case kHisCmdClose:
            // Posted rather than handled here, so that this click is finished before the window
            // starts to close.
            PostMessage(WM_CLOSE);
            return 0;
        default:
            break;
        }
    }
    return DLG_BGCOLOR::WindowProc(message, wParam, lParam);
}

hisDlg *OpenHistoryDialog(COMHAND &com, HWND owner, const RECT &ownerRect)
{
    const Rect place = HistoryDialogPlacement(Rect{ownerRect.left, ownerRect.top, ownerRect.right, ownerRect.bottom});
    hisDlg *dialog = new hisDlg(owner, hisDlg::kBackground, com);
    dialog->dialogId = 0;
    const RECT rc{place.left, place.top, place.right, place.bottom};
    // The style has no WS_VISIBLE, so the window stays hidden until its fields are filled.
    if (!dialog->Create(hisDlg::kClassName, hisDlg::kTitle, WS_POPUP | WS_CAPTION | WS_SYSMENU, rc, owner)) {
        // Deleting the dialog may change the last error, so it is saved and put back for
        // ShowOsError.
        const DWORD err = GetLastError();
        delete dialog;
        SetLastError(err);
        if (err == 0 || ShowOsError(kOpenFailure, MB_ICONERROR) == 0)
            ShowBox(kOpenFailure, "Error", MB_TOPMOST | MB_ICONERROR);  // no system text to show
        return nullptr;
    }
    dialog->LoadFields();
    dialog->ShowWindow(SW_SHOW);
    return dialog;
}

}  // namespace tavi
