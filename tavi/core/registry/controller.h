// What the library's frame needs of a controller object. The controller
// object itself (communication handler, database, media, windows) derives
// from this; the entry, the GUI-request dispatcher and the result texts
// reach it only through these functions and the registry.
#pragma once
#include "tavi/core/result/result_text.h"

namespace tavi {

class Controller : public SlaveNameSource {
public:
    virtual ~Controller() = default;

    // Stops every thread of the controller (keep-alive, medium reader,
    // record sessions, sockets, workers), each with a bounded wait, so that
    // no thread runs the library's code after it returns. Called at unload
    // for every live controller (under the loader lock: no window messages
    // sent, no unbounded waits), possibly after the controller was already
    // stopped; it must be safe to call twice.
    virtual void StopThreads() = 0;

    // The slave's name for result texts, read under the database lock.
    bool SlaveName(int slave, char *out, std::size_t size) const override { return false; }

    // On the GUI thread: the reload posted by PostGuiReload (see
    // gui_request.h). mayRunSlowReload is false while an earlier reload of
    // any controller is still running further up the GUI thread's stack.
    virtual void OnGuiReload(bool mayRunSlowReload) {}
};

}  // namespace tavi
