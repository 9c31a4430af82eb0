/*
 * Keeps a table of controller pointers, each with a use count and a closing flag, and hands out
 * move-only refs that give their use back when they end. Acquire and Retain raise the count;
 * Release lowers it and wakes WaitUnused, which tells a remover when the last use has ended.
 * Forget comes last in a removal because it drops the entry that holds the count. One
 * non-recursive mutex guards the table, the default and the deleter.
 */
#include "tavi/core/registry/controller_registry.h"

#include <chrono>

namespace tavi {

ControllerRef::ControllerRef(ControllerRef &&other) noexcept
    : controller_(other.controller_), registry_(other.registry_)
{
    // The source is emptied so that its destructor does not give the same use back a second time.
    other.controller_ = nullptr;
    other.registry_ = nullptr;
}

ControllerRef &ControllerRef::operator=(ControllerRef &&other) noexcept
{
    // Without this test a self-move would release its own controller and end up empty.
    if (this != &other) {
        Reset();
        controller_ = other.controller_;
        registry_ = other.registry_;
        other.controller_ = nullptr;
        other.registry_ = nullptr;
    }
    return *this;
}

void ControllerRef::Reset()
{
    if (controller_ && registry_)
        registry_->Release(controller_);
    controller_ = nullptr;
    registry_ = nullptr;
}

// Called with mutex_ held; the returned pointer is good only while it stays held, because
// push_back and erase can move the entries.
ControllerRegistry::Entry *ControllerRegistry::Find(const void *handle)
{
    for (Entry &e : entries_)
        if (e.controller == handle)  // compared as an address only
            return &e;
    return nullptr;
}

const ControllerRegistry::Entry *ControllerRegistry::Find(const void *handle) const
{
    return const_cast<ControllerRegistry *>(this)->Find(handle);
}

void ControllerRegistry::Add(Controller *controller)
{
    if (!controller)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!Find(controller))
        entries_.push_back(Entry{controller, 0, false});
    default_ = controller;
}

void ControllerRegistry::ClearDefault()
{
    std::lock_guard<std::mutex> lock(mutex_);
    default_ = nullptr;
}

ControllerRef ControllerRegistry::Acquire(const void *handle)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A null handle with no default searches for null, which Add keeps out of the table, so the
    // result is an empty ref.
    Entry *e = Find(handle ? handle : default_);
    if (!e || e->closing)
        return ControllerRef();
    ++e->inUse;
    return ControllerRef(e->controller, this);
}

ControllerRef ControllerRegistry::Retain(Controller *controller)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Entry *e = controller ? Find(controller) : nullptr;
    if (!e)
        return ControllerRef();
    ++e->inUse;
    return ControllerRef(e->controller, this);
}

bool ControllerRegistry::IsLive(const void *handle) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const Entry *e = Find(handle ? handle : default_);
    return e && !e->closing;
}

Controller *ControllerRegistry::Default() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return default_;
}

std::vector<Controller *> ControllerRegistry::LiveControllers() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Controller *> live;
    // Closing entries are included, and the pointers returned hold no use.
    for (const Entry &e : entries_)
        live.push_back(e.controller);
    return live;
}

Controller *ControllerRegistry::BeginRemove(const void *handle)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Entry *e = Find(handle ? handle : default_);
    if (!e || e->closing)
        return nullptr;
    // From here on a second call for this controller gets null, so only one caller goes on to
    // delete it.
    e->closing = true;
    if (default_ == e->controller)
        default_ = nullptr;
    return e->controller;
}

bool ControllerRegistry::WaitUnused(Controller *controller, unsigned timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The wait gives up the mutex so that Release can get in, and looks the entry up again at each
    // check. A forgotten controller counts as unused; a timeout with a use still held gives false.
    return released_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        Entry *e = Find(controller);
        return !e || e->inUse == 0;
    });
}

void ControllerRegistry::Forget(Controller *controller)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->controller == controller) {
            entries_.erase(it);
            break;
        }
    }
    if (default_ == controller)
        default_ = nullptr;
}

void ControllerRegistry::Release(Controller *controller)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Entry *e = Find(controller);
        // A ref that outlives Forget finds no entry here, and nothing is counted down.
        if (e && e->inUse > 0)
            --e->inUse;
    }
    released_.notify_all();
}

void ControllerRegistry::SetDeleter(Deleter deleter)
{
    std::lock_guard<std::mutex> lock(mutex_);
    deleter_ = deleter;
}

ControllerRegistry::Deleter ControllerRegistry::GetDeleter() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return deleter_;
}

ControllerRegistry &Controllers()
{
    static ControllerRegistry registry;
    return registry;
}

}  // namespace tavi
