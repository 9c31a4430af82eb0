// GetErrorStr: the text of any result code for the host.
#define TAVI_BUILD
#include "tavi.h"

#include "tavi/core/registry/controller_registry.h"
#include "tavi/core/result/result_text.h"

extern "C" char *__cdecl GetErrorStr(int code, const char *name, int slave, char *text, void *handle)
{
    if (!text)
        return nullptr;
    tavi::ControllerRef controller = tavi::Controllers().Acquire(handle);
    tavi::FormatResultText(code, name, slave, text, tavi::kResultTextSize, controller.get());
    return text;
}
