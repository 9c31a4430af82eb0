/*
 * Passes a library's load and unload on to the Application object that registered itself in g_app
 * on construction.
 */
#include "platform/winlib/application.h"

#include "platform/winlib/window.h"

namespace winlib {
namespace {
Application *g_app = nullptr;
}

Application::Application() : instance_(nullptr)
{
    g_app = this;
}

Application::~Application()
{
    if (g_app == this)
        g_app = nullptr;
}

Application *Application::Get()
{
    return g_app;
}

BOOL Application::ProcessAttach(HINSTANCE instance)
{
    // Without an application object the load still succeeds.
    if (!g_app)
        return TRUE;
    // Set before the hook, so InitInstance can already use Instance().
    g_app->instance_ = instance;
    return g_app->InitInstance() ? TRUE : FALSE;
}

void Application::ProcessDetach(bool processExit)
{
    if (g_app)
        g_app->ExitInstance(processExit);
    if (!processExit)
        Window::UnregisterDefaultClass();
}

}  // namespace winlib
