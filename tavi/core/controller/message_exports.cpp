// The exports of host messages, host events and host callbacks: each
// resolves the controller (a handle that is no live controller does
// nothing) and works on its message ring, event table or callbacks.
#define TAVI_BUILD
#include "tavi.h"

#include <cstdint>
#include <cstring>

#include "tavi/core/controller/error_boxes.h"
#include "tavi/core/controller/mrvx.h"
#include "tavi/core/registry/controller_registry.h"

namespace tavi {
namespace {

constexpr int kNoController = -1;

// The live controller of a handle (null: the default) as the host's
// controller object, or an empty ref. The ref keeps the controller alive
// (deleteRVX waits for it) while the call runs.
struct Resolved {
    ControllerRef ref;
    MRVX *mrvx = nullptr;
    explicit operator bool() const { return mrvx != nullptr; }
};

Resolved Resolve(const void *handle)
{
    Resolved r;
    r.ref = Controllers().Acquire(handle);
    if (r.ref)
        r.mrvx = dynamic_cast<MRVX *>(r.ref.get());
    if (!r.mrvx)
        r.ref.Reset();
    return r;
}

// The count and 8 data words into the host's 9 ints (may be null).
void PutWords(int *out, const hostmsg::HostWords &w)
{
    if (!out)
        return;
    out[0] = w.count;
    for (int i = 0; i < hostmsg::kMaxDataWords; ++i)
        out[1 + i] = w.data[i];
}

}  // namespace
}  // namespace tavi

using namespace tavi;

extern "C" int __cdecl waitOnMsgP(int *code, char *text, int *colour, int *words, int *lost, int timeoutMs,
                                  void *handle)
{
    Resolved r = Resolve(handle);
    if (!r)
        return kNoController;
    // In a host callback, on the controller's reader thread, nothing can
    // come while the thread waits (it is the one that handles the slaves'
    // frames): the ring is read without waiting.
    if (r.mrvx->linkEngine && r.mrvx->linkEngine->IsReaderThread())
        timeoutMs = 0;
    int32_t c = 0, col = 0, l = 0;
    hostmsg::HostWords w = {};
    const int result = r.mrvx->Messages().Ring().Take(&c, text, &col, &w, &l, timeoutMs);
    if (result == hostmsg::kOk) {
        if (code)
            *code = c;
        if (colour)
            *colour = col;
        PutWords(words, w);
        if (lost)
            *lost = l;
    }
    return result;
}

extern "C" int __cdecl releaseWaitMessage(void *handle)
{
    Resolved r = Resolve(handle);
    if (!r)
        return 0;
    return r.mrvx->Messages().Ring().Release() ? 1 : 0;
}

extern "C" int __cdecl setEventCode(int code, void *handle)
{
    Resolved r = Resolve(handle);
    if (!r)
        return kNoController;
    r.mrvx->Messages().SetEventCode(code);
    return 0;
}

extern "C" int __cdecl insertEvent(int slot, void *event, void *handle)
{
    Resolved r = Resolve(handle);
    if (!r)
        return kNoController;
    return r.mrvx->Messages().Events().Insert(slot, reinterpret_cast<hostmsg::EventHandle>(event));
}

extern "C" int __cdecl closeEvent(int slot, void *handle)
{
    Resolved r = Resolve(handle);
    if (!r)
        return kNoController;
    return r.mrvx->Messages().Events().Close(slot);
}

extern "C" void *__cdecl getEvent(int slot, void *handle)
{
    Resolved r = Resolve(handle);
    if (!r)
        return reinterpret_cast<void *>(std::intptr_t(kNoController));
    return reinterpret_cast<void *>(r.mrvx->Messages().Events().Get(slot));
}

extern "C" int __cdecl getLastEventData(int slot, char *text, int *words, void *handle)
{
    Resolved r = Resolve(handle);
    if (!r)
        return kNoController;
    hostmsg::HostWords w = {};
    const int result = r.mrvx->Messages().Events().GetLastData(slot, text, &w);
    if (result == hostmsg::kOk)
        PutWords(words, w);
    return result;
}

extern "C" int __cdecl setCallBackStEvnt(TaviStateEventCallback callback, void *handle)
{
    Resolved r = Resolve(handle);
    if (!r)
        return kNoController;
    return r.mrvx->SetStateCallback(callback);
}

extern "C" int __cdecl setCallBackPuUpd(TaviProcessUpdateCallback callback, void *handle)
{
    Resolved r = Resolve(handle);
    if (!r)
        return kNoController;
    return r.mrvx->SetUpdateCallback(callback);
}

extern "C" int __cdecl disAllErrMsgBox(int disable)
{
    SetErrorBoxesDisabled(disable != 0);
    SetVersionWindowDisabled(disable != 0);
    return disable ? 0 : 1;
}
