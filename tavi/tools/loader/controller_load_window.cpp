/*
 * Carries out a load's questions and transfer locks for a real window. A thread-local pointer to
 * the innermost UnattendedLoads decides whether Ask shows a box or declines at once.
 */
#include "tavi/tools/loader/controller_load_window.h"

#include "tavi/core/controller/access_link.h"
#include "tavi/core/msgbox/msgbox.h"
#include "tavi/core/util/window_util.h"

namespace tavi::loader {

namespace {
thread_local UnattendedLoads *t_unattended = nullptr;
}  // namespace

// The previous object is remembered so that nested ones restore it. They must therefore end in
// reverse order, on the thread that made them.
UnattendedLoads::UnattendedLoads(Sink s, void *c) : sink(s), context(c), previous_(t_unattended)
{
    t_unattended = this;
}

UnattendedLoads::~UnattendedLoads() { t_unattended = previous_; }

bool UnattendedLoads::Active() { return t_unattended != nullptr; }

bool ControllerLoadWindow::Ask(LoadQuestion question, const std::string &caption, const std::string &text)
{
    // Tested before any box is built, so an unattended thread never waits for a user. Without a
    // sink the text is dropped.
    if (UnattendedLoads *u = t_unattended) {
        if (u->sink)
            u->sink(u->context, caption, text);
        return false;
    }
    const UINT modal = MB_TOPMOST | MB_TASKMODAL;
    switch (question) {
    case kAskProtectedPage:
        return MessageBoxWithIcon(text.c_str(), caption.c_str(), MB_OKCANCEL | modal, 0, owner_) == IDOK;
    // The second button is the default here, so a bare Enter cancels.
    case kAskNameConflict:
        return MessageBoxWithIcon(text.c_str(), caption.c_str(), MB_OKCANCEL | MB_DEFBUTTON2 | modal, 0, owner_) ==
               IDOK;
    case kAskConfirm:
        return ShowBox(text.c_str(), caption.c_str(), MB_OKCANCEL | MB_ICONQUESTION | modal, owner_) == IDOK;
    case kAskFirmwareName:
        return ShowBox(text.c_str(), caption.c_str(), MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2 | modal, owner_) ==
               IDYES;
    }
    return false;
}

void ControllerLoadWindow::Beep() { tavi::Beep(MB_OKCANCEL); }

void ControllerLoadWindow::LockBlockTransfer()
{
    // Without a link there is nothing to lock.
    if (com_.accessLink)
        com_.accessLink->LockArrays();
}

void ControllerLoadWindow::UnlockBlockTransfer()
{
    if (com_.accessLink)
        com_.accessLink->UnlockArrays();
}

}  // namespace tavi::loader
