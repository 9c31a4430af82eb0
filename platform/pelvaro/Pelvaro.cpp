// CPelvaro over the simulated device set: every call is logged with its
// arguments and result, switch states are kept in the state file.
#include "platform/pelvaro/Pelvaro.h"
#include "platform/pelvaro/simulated_devices.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

using pelvaro_sim::Device;
using pelvaro_sim::DeviceSet;

namespace {

// The public header holds impl_ as a void pointer; each method gets its DeviceSet back through
// this cast.
DeviceSet &Set(void *impl) { return *static_cast<DeviceSet *>(impl); }

void Log(const DeviceSet &set, const char *fmt, ...)
{
    // vsnprintf cuts longer text to 255 characters and still terminates it.
    char line[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    pelvaro_sim::LogCall(set, line);
}

// The device a call names, counting the call; null when there is no such
// device or it has disappeared.
Device *Use(DeviceSet &set, int device)
{
    // The returned pointer goes into the devices vector, so it holds only until OpenVostrel
    // replaces the set.
    if (device < 0 || device >= static_cast<int>(set.devices.size())) return nullptr;
    Device &d = set.devices[device];
    // Counted before the test: with dropAfter 2, calls 1 and 2 get the device and call 3 gets
    // null. With dropAfter 0 the first call already fails.
    ++d.calls;
    if (d.dropAfter >= 0 && d.calls > d.dropAfter) return nullptr;
    return &d;
}

bool ValidSwitch(const Device &d, int id)
{
    // With 4 switches the identifiers 16 to 19 pass. Callers shift by id - SWITCH_0, so this check
    // must come first.
    return id >= CPelvaro::SWITCH_0 && id < CPelvaro::SWITCH_0 + d.switches;
}

}  // namespace

void *CPelvaro::operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    // No object exists yet, so the list is read afresh. A null result from this noexcept form
    // makes the new expression skip the constructor and yield null.
    if (pelvaro_sim::ListRefusesObject()) {
        pelvaro_sim::LogCall(DeviceSet(), "new=0");
        return nullptr;
    }
    return std::malloc(size);
}

// This form does not consult the list's refusal; it fails only when memory runs out.
void *CPelvaro::operator new(std::size_t size)
{
    void *p = std::malloc(size);
    if (!p) throw std::bad_alloc();
    return p;
}

void CPelvaro::operator delete(void *p) noexcept
{
    // Must stay paired with the malloc in both operator new forms.
    std::free(p);
}

// Starts with an empty set, so calls naming a device fail until OpenVostrel has loaded the list.
CPelvaro::CPelvaro() : impl_(new DeviceSet)
{
    Log(Set(impl_), "CPelvaro()");
}

CPelvaro::~CPelvaro()
{
    // Logged before the delete, because Log reads the set.
    Log(Set(impl_), "~CPelvaro()");
    delete static_cast<DeviceSet *>(impl_);
}

int CPelvaro::OpenVostrel()
{
    // Replaces the whole set: call counts and the remaining ignored sets start again from the
    // list, while switch words come back from the state file.
    Set(impl_) = pelvaro_sim::LoadDeviceSet();
    int n = static_cast<int>(Set(impl_).devices.size());
    Log(Set(impl_), "OpenVostrel()=%d", n);
    return n;
}

void CPelvaro::CloseVostrel()
{
    // Leaves the loaded devices in place; they stay usable until the next OpenVostrel or the
    // destructor.
    Log(Set(impl_), "CloseVostrel()");
}

int CPelvaro::GetDLLVersion()
{
    Log(Set(impl_), "GetDLLVersion()=%d", Set(impl_).dllVersion);
    return Set(impl_).dllVersion;
}

int CPelvaro::GetUSBType(int device)
{
    Device *d = Use(Set(impl_), device);
    int r = d ? d->type : 0;
    Log(Set(impl_), "GetUSBType(%d)=%d", device, r);
    return r;
}

int CPelvaro::GetVersion(int device)
{
    Device *d = Use(Set(impl_), device);
    int r = d ? d->version : 0;
    Log(Set(impl_), "GetVersion(%d)=%d", device, r);
    return r;
}

int CPelvaro::GetSerialNumber(int device)
{
    Device *d = Use(Set(impl_), device);
    int r = d ? d->serial : 0;
    Log(Set(impl_), "GetSerialNumber(%d)=%d", device, r);
    return r;
}

int CPelvaro::GetSwitchConfig(int device, int *switches, int *buttons)
{
    Device *d = Use(Set(impl_), device);
    // On failure the caller's variables stay untouched; either pointer may be null.
    if (d) {
        if (switches) *switches = d->switches;
        if (buttons) *buttons = d->buttons;
    }
    Log(Set(impl_), "GetSwitchConfig(%d)=%d", device, d ? 1 : 0);
    return d ? 1 : 0;
}

int CPelvaro::GetSwitch(int device, int switchId)
{
    Device *d = Use(Set(impl_), device);
    int r = -1;
    // Identifier 18 reads bit 2, so a state of 0x5 gives 1. Otherwise r stays -1, which callers
    // can tell from off.
    if (d && !d->getFail && ValidSwitch(*d, switchId))
        r = static_cast<int>((d->state >> (switchId - SWITCH_0)) & 1u);
    Log(Set(impl_), "GetSwitch(%d,%d)=%d", device, switchId, r);
    return r;
}

int CPelvaro::SetSwitch(int device, int switchId, int state)
{
    DeviceSet &set = Set(impl_);
    Device *d = Use(set, device);
    int r = 0;
    if (d && ValidSwitch(*d, switchId) && !d->setFailAll) {
        r = 1;
        for (int id : d->setFailIds)
            if (id == switchId) r = 0;
    }
    // Only a call that would have succeeded uses up an ignored set. It still returns 1, but
    // neither the state word nor the file changes.
    if (r && d->ignoreSets > 0) {
        --d->ignoreSets;
    } else if (r) {
        // Identifier 17 gives the mask 2; the other channels keep their bits.
        unsigned long bit = 1ul << (switchId - SWITCH_0);
        d->state = state ? (d->state | bit) : (d->state & ~bit);
        pelvaro_sim::SaveStates(set);
    }
    Log(set, "SetSwitch(%d,%d,%d)=%d", device, switchId, state, r);
    return r;
}

int CPelvaro::GetMultiSwitch(int device, unsigned long *mask, unsigned long *value, int seqNumber)
{
    Device *d = Use(Set(impl_), device);
    int r = -1;
    if (d && !d->multiFail && d->switches > 0) {
        // Four switches give 0xF. 32 needs its own case, since shifting a 32-bit unsigned long by
        // its full width is undefined.
        unsigned long valid = d->switches >= 32 ? 0xFFFFFFFFul : ((1ul << d->switches) - 1);
        if (mask) *mask = valid;
        if (value) *value = d->state & valid;
        r = static_cast<int>(d->state & valid);
    }
    Log(Set(impl_), "GetMultiSwitch(%d,%d)=%d", device, seqNumber, r);
    return r;
}

int CPelvaro::SetMultiSwitch(int device, unsigned long value)
{
    DeviceSet &set = Set(impl_);
    Device *d = Use(set, device);
    int r = -1;
    if (d && !d->multiFail && d->switches > 0) {
        unsigned long valid = d->switches >= 32 ? 0xFFFFFFFFul : ((1ul << d->switches) - 1);
        // A word with a bit beyond the device's channels is refused whole: with 4 switches, 0x10
        // returns -1 and changes nothing. An accepted word replaces all channels at once.
        if ((value & ~valid) == 0) {
            d->state = value;
            pelvaro_sim::SaveStates(set);
            r = 0;
        }
    }
    Log(set, "SetMultiSwitch(%d,%lu)=%d", device, value, r);
    return r;
}

int CPelvaro::ResetDevice(int device)
{
    Device *d = Use(Set(impl_), device);
    // Switch states are kept; the call only counts towards dropAfter and reports whether the
    // device is present.
    Log(Set(impl_), "ResetDevice(%d)=%d", device, d ? 1 : 0);
    return d ? 1 : 0;
}

int CPelvaro::Quellguard(int device, int timeout1, int timeout2)
{
    Device *d = Use(Set(impl_), device);
    // No timer runs here: the timeouts go to the log only.
    Log(Set(impl_), "Quellguard(%d,%d,%d)=%d", device, timeout1, timeout2, d ? 1 : 0);
    return d ? 1 : 0;
}

int CPelvaro::IsMonitoredSwitch(int device)
{
    Device *d = Use(Set(impl_), device);
    // A missing device gives 0, the same as an unmonitored one.
    int r = d ? d->monitored : 0;
    Log(Set(impl_), "IsMonitoredSwitch(%d)=%d", device, r);
    return r;
}
