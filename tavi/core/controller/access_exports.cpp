// The exports that read and write a slave's variables, arrays and states
// and run its functions: each resolves the controller, checks the pointers
// and counts the host passes, and runs the access worker over the
// controller's link.
#define TAVI_BUILD
#include "tavi.h"

#include <cstdint>
#include <memory>

#include "tavi/core/access/access_workers.h"
#include "tavi/core/access/var_access.h"
#include "tavi/core/controller/access_link.h"
#include "tavi/core/controller/comhand.h"
#include "tavi/core/controller/reader_thread_link.h"
#include "tavi/core/registry/controller_registry.h"

namespace tavi {
namespace {

// Size of the error text the function exports write (as GetErrorStr's).
constexpr std::size_t kErrorTextSize = 300;

// Result of an export that did nothing: no live controller, or a pointer the
// call needs is null.
constexpr int kNothingDone = -1;

// The link points into the controller held by ref, or at onReader, so it may be used just as long
// as this object lives. ref is declared first and therefore destroyed last, after the wrapper that
// refers to the controller's link. onReader sits on the heap, so link stays valid when the object
// is moved.
struct Resolved {
    ControllerRef ref;
    access::AccessLink *link = nullptr;
    // On the controller's reader thread (a host callback): the link that
    // refuses what would wait for an answer.
    std::unique_ptr<ReaderThreadLink> onReader;
    explicit operator bool() const { return link != nullptr; }
};

// A null link in the result is the one sign of failure, whether the handle is unknown, is not a
// COMHAND or has no access link yet. Callers test it through operator bool before they touch
// anything else.
Resolved Resolve(const void *handle)
{
    Resolved r;
    r.ref = Controllers().Acquire(handle);
    if (r.ref) {
        auto *com = dynamic_cast<COMHAND *>(r.ref.get());
        if (com && com->accessLink) {
            r.link = com->accessLink.get();
            // A callback runs on the thread that takes in the answers, so a request that waited
            // for one there would block its own answer.
            if (com->linkEngine && com->linkEngine->IsReaderThread()) {
                r.onReader.reset(new ReaderThreadLink(*r.link));
                r.link = r.onReader.get();
            }
        }
    }
    // A failed lookup gives the reference back at once, so the caller's early return holds no
    // controller.
    if (!r.link)
        r.ref.Reset();
    return r;
}

// Two failures can be told apart: -1 means that no controller was found, -100 that the database
// does not know the name.
int32_t VarAddr(const char *name, int slave, int *third, unsigned *type, void *handle)
{
    // Cleared before the controller is resolved, so type is 0 even when the call ends with -1;
    // third is left untouched in that case.
    if (type)
        *type = 0;
    Resolved r = Resolve(handle);
    if (!r)
        return kNothingDone;
    // The reference is good only until UnlockDatabase, because a reload may replace the database
    // afterwards. The address word is a plain copy and may leave the locked stretch.
    const RvxDatabase &db = r.link->LockDatabase();
    const int32_t word = access::LookupVarAddr(db, name, slave, third, type);
    r.link->UnlockDatabase();
    return word;
}

// A null buffer is refused only for a positive count: count 3 with null gives -1, while count 0
// with null still goes to the worker, which decides the result.
int ArrayByName(const char *name, void *values, int count, int mode, bool read, int slave, void *handle)
{
    Resolved r = Resolve(handle);
    if (!r || (count > 0 && !values))
        return kNothingDone;
    return access::ArrayByNameWorker(*r.link, name, values, count, mode, read, slave);
}

}  // namespace
}  // namespace tavi

using namespace tavi;

extern "C" int __cdecl GetVarAddr(const char *name, int slave, int *third, void *handle)
{
    return VarAddr(name, slave, third, nullptr, handle);
}

extern "C" int __cdecl GetVarAddrType(const char *name, int slave, int *third, unsigned *type, void *handle)
{
    return VarAddr(name, slave, third, type, handle);
}

extern "C" int __cdecl SetVarN(const char *name, double value, int slave, void *handle)
{
    Resolved r = Resolve(handle);
    if (!r)
        return kNothingDone;
    return access::SetVarWorker(*r.link, name, value, slave);
}

// The output pointer is checked before the worker runs, so a null value costs no request to the
// slave.
extern "C" int __cdecl GetVarN(const char *name, double *value, int slave, void *handle)
{
    Resolved r = Resolve(handle);
    if (!r || !value)
        return kNothingDone;
    return access::GetVarWorker(*r.link, name, value, slave);
}

extern "C" int __cdecl SetVarN64(const char *name, long long value, int slave, void *handle)
{
    Resolved r = Resolve(handle);
    if (!r)
        return kNothingDone;
    return access::SetVar64Worker(*r.link, name, static_cast<int64_t>(value), slave);
}

extern "C" int __cdecl GetVarN64(const char *name, long long *value, int slave, void *handle)
{
    Resolved r = Resolve(handle);
    if (!r || !value)
        return kNothingDone;
    int64_t v = 0;
    const int result = access::GetVar64Worker(*r.link, name, &v, slave);
    // The caller's variable changes only for 0 and for 261; with another result it keeps what it
    // held before. The local v starts at 0, so 261 without a decoded value hands out 0.
    if (result == 0 || result == 261)
        *value = static_cast<long long>(v);
    return result;
}

// The buffer travels on as void *, so the mode is all that tells the worker its element type. In
// this family kModeWord goes with float, kModeDouble with double and kModeShort with short; a
// mismatched pair would make the worker step through the buffer with the wrong width.
extern "C" int __cdecl setArrayN(const char *name, float *values, int count, int slave, void *handle)
{
    return ArrayByName(name, values, count, access::kModeWord, false, slave, handle);
}

extern "C" int __cdecl getArrayN(const char *name, float *values, int count, int slave, void *handle)
{
    return ArrayByName(name, values, count, access::kModeWord, true, slave, handle);
}

extern "C" int __cdecl setArrayDN(const char *name, double *values, int count, int slave, void *handle)
{
    return ArrayByName(name, values, count, access::kModeDouble, false, slave, handle);
}

extern "C" int __cdecl getArrayDN(const char *name, double *values, int count, int slave, void *handle)
{
    return ArrayByName(name, values, count, access::kModeDouble, true, slave, handle);
}

extern "C" int __cdecl setArraySN(const char *name, short *values, int count, int slave, void *handle)
{
    return ArrayByName(name, values, count, access::kModeShort, false, slave, handle);
}

extern "C" int __cdecl getArraySN(const char *name, short *values, int count, int slave, void *handle)
{
    return ArrayByName(name, values, count, access::kModeShort, true, slave, handle);
}

// No buffer sizes are passed, so the host must provide enough room: one type byte for each name,
// up to 20, and the sum of the element widths in data, up to 252 bytes.
extern "C" int __cdecl getPac(const char *names, char *types, char *data, int slave, void *handle)
{
    Resolved r = Resolve(handle);
    if (!r || !types || !data)
        return kNothingDone;
    return access::GetPacWorker(*r.link, names, types, reinterpret_cast<uint8_t *>(data), slave);
}

// Each pointer is needed only when its own count is positive, so one side may be null with count
// 0. Counts are elements, not bytes: 10 elements of type 1 make 20 bytes, 10 of another accepted
// type make 40.
extern "C" int __cdecl getAndSetArrayN(const char *readName, int readCount, void *readData, const char *writeName,
                                       int writeCount, const void *writeData, int slave, void *handle)
{
    Resolved r = Resolve(handle);
    if (!r || (readCount > 0 && !readData) || (writeCount > 0 && !writeData))
        return kNothingDone;
    return access::GetAndSetWorker(*r.link, readName, readCount, readData, writeName, writeCount, writeData,
                                   slave);
}

// The cap of 100 elements does not by itself make a transfer fit the frame. 100 four-byte elements
// would be 400 bytes, which PlanGetAndSet refuses with 274 on the read side; 62 of them, 248
// bytes, still pass.
extern "C" int __cdecl getAndSetArrayDN(const char *readName, int readCount, double *readValues,
                                        const char *writeName, int writeCount, const double *writeValues,
                                        int slave, void *handle)
{
    Resolved r = Resolve(handle);
    if (!r || (readCount > 0 && !readValues) || (writeCount > 0 && !writeValues))
        return kNothingDone;
    return access::GetAndSetDoublesWorker(*r.link, readName, readCount, readValues, writeName, writeCount,
                                          writeValues, slave);
}

// The host's values array must have room for two doubles, one for each name of the pair.
extern "C" int __cdecl GetScopeData(const char *names, double *values, short *value, int slave, void *handle)
{
    Resolved r = Resolve(handle);
    if (!r || !values)
        return kNothingDone;
    return access::ScopeDataWorker(*r.link, names, values, value, slave);
}

extern "C" int __cdecl setStateN(int slave, const char *state, int on, void *handle)
{
    Resolved r = Resolve(handle);
    if (!r)
        return kNothingDone;
    return access::SetStateWorker(*r.link, slave, state, on);
}

extern "C" int __cdecl getStateN(int slave, const char *state, int *value, void *handle)
{
    Resolved r = Resolve(handle);
    if (!r || !value)
        return kNothingDone;
    // Unlike GetVarN64, the value goes out whatever the result is, so a failed call overwrites the
    // caller's variable, with 0 if the worker stored nothing. Callers must look at the result
    // first.
    int32_t v = 0;
    const int result = access::GetStateWorker(*r.link, slave, state, &v);
    *value = v;
    return result;
}

// The size of text is assumed, not passed: a non-null buffer must hold 300 characters. Null is
// allowed and is handed on with size 0.
extern "C" int __cdecl RunFuncVexaN(const char *function, char *text, int slave, void *handle)
{
    Resolved r = Resolve(handle);
    if (!r)
        return kNothingDone;
    return access::RunFuncWorker(*r.link, function, text, text ? kErrorTextSize : 0, slave);
}

extern "C" int __cdecl SetArrayRunFuncN(const char *array, int *values, int count, const char *function,
                                        char *text, int slave, void *handle)
{
    Resolved r = Resolve(handle);
    if (!r || (count > 0 && !values))
        return kNothingDone;
    // int has 32 bits on Windows, so the cast changes only the type's name; the values are read in
    // place and not copied here.
    return access::SetArrayRunFuncWorker(*r.link, array, reinterpret_cast<const int32_t *>(values), count,
                                         function, text, text ? kErrorTextSize : 0, slave);
}

extern "C" int __cdecl killTask(int first, int end, int kind, int slave, void *handle)
{
    Resolved r = Resolve(handle);
    if (!r)
        return kNothingDone;
    return access::KillTaskWorker(*r.link, first, end, kind, slave);
}
