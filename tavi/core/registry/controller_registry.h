// The live controller objects of the process and the default controller.
//
// A host handle is looked up here before anything else: a null handle means
// the default controller (the one most recently added, none after it was
// removed); a handle that is not a live controller is treated as no
// controller and is never dereferenced. A ControllerRef keeps the
// controller from being deleted while a call uses it: removal marks the
// controller closing (no new refs), then waits, bounded, until the refs in
// use are given back.
//
// Removal, as the controller's delete routine runs it:
//     Controller *c = Controllers().BeginRemove(handle);   // null: none
//     ... wake its waiters, close its windows and medium ...
//     bool idle = Controllers().WaitUnused(c, 5000);
//     Controllers().Forget(c);
//     if (idle) delete c;   // else leak it: a caller still runs on it
#pragma once
#include "tavi/core/registry/controller.h"

#include <condition_variable>
#include <mutex>
#include <vector>

namespace tavi {

class ControllerRegistry;

class ControllerRef {
public:
    ControllerRef() : controller_(nullptr), registry_(nullptr) {}
    ~ControllerRef() { Reset(); }
    ControllerRef(ControllerRef &&other) noexcept;
    ControllerRef &operator=(ControllerRef &&other) noexcept;
    ControllerRef(const ControllerRef &) = delete;
    ControllerRef &operator=(const ControllerRef &) = delete;

    Controller *get() const { return controller_; }
    Controller *operator->() const { return controller_; }
    explicit operator bool() const { return controller_ != nullptr; }
    void Reset();

private:
    friend class ControllerRegistry;
    ControllerRef(Controller *c, ControllerRegistry *r) : controller_(c), registry_(r) {}
    Controller *controller_;
    ControllerRegistry *registry_;
};

class ControllerRegistry {
public:
    // A new live controller; it becomes the default controller.
    void Add(Controller *controller);
    // No default controller (a failed make leaves none).
    void ClearDefault();

    // The live controller of a handle (null: the default); an empty ref for
    // an unknown or closing one.
    ControllerRef Acquire(const void *handle);
    // A ref to a controller that is still registered, also while it is being
    // removed: for work already begun on its behalf that may outlive its
    // caller (removal then waits for it, or leaves the controller in memory).
    // Empty when the controller is not registered.
    ControllerRef Retain(Controller *controller);
    bool IsLive(const void *handle) const;
    Controller *Default() const;
    std::vector<Controller *> LiveControllers() const;

    // Marks the controller of handle (null: the default) closing and clears
    // the default when it is the default. Null when there is none (unknown
    // handle, or already being removed).
    Controller *BeginRemove(const void *handle);
    // Waits up to timeoutMs until no ref of the controller is held.
    bool WaitUnused(Controller *controller, unsigned timeoutMs);
    // The controller is no longer live.
    void Forget(Controller *controller);

    // The routine that deletes a controller as the host's delete call does
    // (set by the controller module); the unload deletes the default
    // controller with it. Null until set.
    using Deleter = void (*)(Controller *controller);
    void SetDeleter(Deleter deleter);
    Deleter GetDeleter() const;

private:
    friend class ControllerRef;
    struct Entry {
        Controller *controller;
        int inUse;
        bool closing;
    };
    Entry *Find(const void *handle);
    const Entry *Find(const void *handle) const;
    void Release(Controller *controller);

    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::vector<Entry> entries_;
    Controller *default_ = nullptr;
    Deleter deleter_ = nullptr;
};

// The process's registry.
ControllerRegistry &Controllers();

}  // namespace tavi
