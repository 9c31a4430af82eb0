/*
 * Turns load errors of the slave database into a beep and topmost boxes, reading the switch for
 * the boxes anew at each report.
 */
#include "tavi/core/controller/db_box_sink.h"

#include <windows.h>

#include "tavi/core/controller/error_boxes.h"
#include "tavi/core/msgbox/msgbox.h"

namespace tavi {

// The qualifier is needed: a plain Beep here would name this method.
void BoxDbMessageSink::Beep() { tavi::Beep(MB_ICONERROR); }

void BoxDbMessageSink::ShowError(const char *caption, const char *text)
{
    ShowBox(text, caption, MB_TOPMOST | MB_TASKMODAL | MB_ICONERROR);
}

void ReportDatabaseErrors(const std::vector<DbLoadError> &errors)
{
    BoxDbMessageSink sink;
    ReportDbLoadErrors(errors, sink, ErrorBoxesDisabled());
}

}  // namespace tavi
