// The analyzer window of each controller object: request 1036 opens, shows
// or hides it; the controller's close (request 1026) destroys it.
#pragma once
#include <functional>

#include "tavi/core/registry/controller.h"

namespace tavi {

class FreqAnal;

// Installs the work of request 1036 (once).
void InstallFreqAnalWork();
// Destroys the controller's analyzer window when it has one (on the thread
// that runs the GUI requests).
void CloseFreqAnal(Controller *controller);
// Runs fn with the controller's analyzer window, which stays alive while fn
// runs; returns fn's result, or none without a window.
int WithFreqAnal(Controller *controller, const std::function<int(FreqAnal &)> &fn, int none);
// The window leaves the table (its destructor).
void ForgetFreqAnal(FreqAnal *window);

}  // namespace tavi
