// The window of a record session as other threads may see it.
//
// A session window lives on one thread and is freed there when it is
// destroyed. Any other thread that read its object pointer could use it just
// as it goes, so the slot keeps three things under one lock: the object, its
// window handle and the thread it belongs to. Other threads take only the
// handle (posting to a window that is gone simply fails); the object is
// handed out only to the window's own thread, where it cannot be freed
// under the caller. The handle is set once the window exists and cleared
// before it is destroyed.
#pragma once
#include <cstdint>
#include <mutex>

namespace tavi::recwin {

template <class Window, class Handle>
class WindowSlot {
public:
    // The window exists: its object, handle and thread.
    void Publish(Window *window, Handle handle, std::uint32_t thread)
    {
        std::lock_guard<std::mutex> g(lock_);
        window_ = window;
        handle_ = handle;
        thread_ = thread;
    }

    // Clears the slot when it still names window; true when it did.
    bool Forget(const Window *window)
    {
        std::lock_guard<std::mutex> g(lock_);
        if (!window || window_ != window)
            return false;
        window_ = nullptr;
        handle_ = Handle();
        thread_ = 0;
        return true;
    }

    // The window's handle, for any thread; empty when there is none.
    Handle GetHandle() const
    {
        std::lock_guard<std::mutex> g(lock_);
        return handle_;
    }

    // The object, only for the window's own thread (null for any other).
    Window *WindowOn(std::uint32_t thread) const
    {
        std::lock_guard<std::mutex> g(lock_);
        return thread_ != 0 && thread_ == thread ? window_ : nullptr;
    }

    // The object for a thread it can never be freed under: the session's
    // own worker, which the window outlives.
    Window *WindowForWorker() const
    {
        std::lock_guard<std::mutex> g(lock_);
        return window_;
    }

private:
    mutable std::mutex lock_;
    Window *window_ = nullptr;
    Handle handle_ = Handle();
    std::uint32_t thread_ = 0;
};

}  // namespace tavi::recwin
