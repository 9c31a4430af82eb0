// The exports that make and remove controllers and reach their database
// and settings without an open medium.
#define TAVI_BUILD
#include "tavi.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <cstring>
#include <new>

#include "tavi/core/controller/db_box_sink.h"
#include "tavi/core/controller/error_boxes.h"
#include "tavi/core/controller/mrvxpcu.h"
#include "tavi/core/entry/app_state.h"
#include "tavi/core/guireq/gui_request.h"
#include "tavi/core/registry/controller_registry.h"
#include "tavi/core/text/text.h"

namespace tavi {

// The status window's requests (status_exports.cpp).
void InstallToolWindowWork();
// The record sessions' requests (tavi/tools/recwin).
void InstallRecordWork();

namespace {

// How long deleteRVX waits for calls still running on the controller.
constexpr unsigned kDeleteWaitMs = 5000;

// The variant of setModeEx.
std::atomic<int> g_mode{0};
// Kept within 0..255 by setModeEx and read by openRVX only in mode 1.
std::atomic<int> g_pcuByte{0};
std::atomic<int> g_modeReserved{0};

// Null for a null controller and for one that is not a COMHAND, so callers need a single test.
COMHAND *AsComhand(Controller *c) { return dynamic_cast<COMHAND *>(c); }

// The live controller of a handle (null: the default) as a handler, or an
// empty ref.
struct Resolved {
    // Keeps the controller in use for as long as the Resolved lives, which is what
    // RemoveController waits for. The com pointer is valid only together with it.
    ControllerRef ref;
    COMHAND *com = nullptr;
    explicit operator bool() const { return com != nullptr; }
};

Resolved Resolve(const void *handle)
{
    Resolved r;
    r.ref = Controllers().Acquire(handle);
    if (r.ref)
        r.com = AsComhand(r.ref.get());
    // A controller that is not a COMHAND is released at once, so a failed result holds nothing.
    if (!r.com)
        r.ref.Reset();
    return r;
}

// Request 1030: apply the request's copy of the record, without saving it.
int ApplyComSetupRequest(Controller *c, std::intptr_t param)
{
    // The parameter carries the address of a CommSettings record; 0 means the request came without
    // one and is refused with -1.
    COMHAND *com = AsComhand(c);
    if (!com || param == 0)
        return -1;
    return com->ApplyComSetup(*reinterpret_cast<const CommSettings *>(param), -1);
}

// Request 1047: the Remote Net link as client.
int OpenRemoteRequest(Controller *c, std::intptr_t)
{
    COMHAND *com = AsComhand(c);
    return com ? com->OpenRemoteNet() : -1;
}

// Requests 1037 and 1031: open and close the medium of the settings.
int OpenPortRequest(Controller *c, std::intptr_t)
{
    COMHAND *com = AsComhand(c);
    return com ? com->OpenCom() : -1;
}

// Request 1039: the request's record holds the settings to take (its
// Ethernet fields are applied by the reconnect, which compares them with
// the link's) and the close flag.
struct ConnectEthernetRecord {
    // The record is handed to the request by address and size, so it has to stay plain data that
    // can be copied byte by byte.
    CommSettings settings;
    int32_t closeFlag;
};

int ConnectEthernetRequest(Controller *c, std::intptr_t param)
{
    COMHAND *com = AsComhand(c);
    if (!com || param == 0)
        return -1;
    const ConnectEthernetRecord &r = *reinterpret_cast<const ConnectEthernetRecord *>(param);
    // Stores the new timeouts and retries but keeps the present address, ports, protocol and
    // medium. With port 5000 set and 5001 asked for, the settings still say 5000 when
    // ReconnectEthernet gets 5001, so it can see the change; storing 5001 first would hide it.
    CommSettings keep = r.settings;
    const CommSettings now = com->Settings();
    std::memcpy(keep.ipAddress, now.ipAddress, sizeof keep.ipAddress);
    keep.remotePort = now.remotePort;
    keep.localPort = now.localPort;
    keep.protocol = now.protocol;
    keep.medium = now.medium;
    com->SetComSettings(keep);
    // Gets the requested values from the record, not those in keep. Its result goes back to the
    // export, which looks for 506.
    return com->ReconnectEthernet(r.settings.ipAddress, r.settings.remotePort, r.settings.localPort,
                                  r.settings.protocol, r.closeFlag);
}

// Serves closePort and also the removal of a controller, which closes the medium through the same
// request.
int ClosePortRequest(Controller *c, std::intptr_t)
{
    COMHAND *com = AsComhand(c);
    return com ? com->CloseCom() : -1;
}

// Removes a controller as deleteRVX does; handle null: the default.
void RemoveController(const void *handle)
{
    ControllerRegistry &reg = Controllers();
    Controller *c = reg.BeginRemove(handle);
    if (!c)
        return;
    COMHAND *com = AsComhand(c);
    // Comes before the wait below: a call that sleeps on the controller would otherwise keep it in
    // use and use up the waiting time.
    if (com)
        com->WakeWaiters();
    // These three steps go through GUI requests because the tool windows and the links' terminals
    // live on that thread. The port is closed before the windows.
    RunInGuiThread(GuiCloseAnalysis, c, 0);
    RunInGuiThread(GuiClosePort, c, 0);
    RunInGuiThread(GuiCloseToolWindows, c, 0);
    CloseGraphEvents();
    // False when a call is still running after 5000 ms; that decides below whether the object may
    // be destroyed.
    bool idle = reg.WaitUnused(c, kDeleteWaitMs);
    // Done in both cases, so the handle is no longer known to the registry even when the object
    // stays in memory.
    reg.Forget(c);
    if (!idle) {
        c->StopThreads();  // a call still runs on it: it is left in memory
        return;
    }
    // Runs while the object is still complete; in a base class destructor its derived parts would
    // already be gone.
    if (com)
        com->Shutdown();
    // Deletes through the base pointer, so Controller must keep a virtual destructor.
    delete c;
}

// The controller's own address serves as its handle, as openRVX gives it out.
void DeleteForUnload(Controller *c) { RemoveController(c); }

// Called by openRVX and deleteRVX before they do anything else, so the handlers are in place
// before a request can need them. A second thread arriving meanwhile waits in call_once until all
// of them are set.
void InstallControllerWork()
{
    static std::once_flag once;
    std::call_once(once, [] {
        InstallToolWindowWork();
        InstallRecordWork();
        SetGuiRequestHandler(GuiApplyComSetup, ApplyComSetupRequest);
        SetGuiRequestHandler(GuiOpenPort, OpenPortRequest);
        SetGuiRequestHandler(GuiClosePort, ClosePortRequest);
        SetGuiRequestHandler(GuiConnectEthernet, ConnectEthernetRequest);
        SetGuiRequestHandler(GuiOpenRemote, OpenRemoteRequest);
        Controllers().SetDeleter(DeleteForUnload);
    });
}

// Writes a value through a pointer the host may leave null.
void Put(int *out, int32_t value)
{
    if (out)
        *out = value;
}

// Returns -1 without a controller, the test's code when the port cannot be opened, and otherwise
// the link check made after the settings were applied.
int SetComParCommon(const ComParValues &v, bool extended, void *handle)
{
    Resolved r = Resolve(handle);
    if (!r)
        return -1;
    // Starting from the present settings keeps the fields that the call does not carry.
    CommSettings scratch = r.com->Settings();
    int testResult = 0;
    // A port that is already open is not tested again, as a serial port cannot be opened twice.
    // With port 3 open, asking for 3 skips the test and asking for 4 makes it; with no medium open
    // the test is always made.
    if (v.comPort != scratch.comPort || !r.com->CurrentLinkState().mediumOpen)
        testResult = r.com->TestOpenPort(v.comPort, v.medium);
    // The flag tells whether v carries the address, remote port and noDelay; setComPar leaves
    // those unset and passes false.
    PutComPar(scratch, v, extended);
    if (testResult != 0) {
        // After a failed test the new settings are stored, but no apply request is made.
        r.com->SetComSettings(scratch);
        return testResult;
    }
    // The size goes along so that the request works on its own copy of the record.
    RunInGuiThread(GuiApplyComSetup, r.com, &scratch, sizeof scratch);
    return r.com->LinkCheck();
}

int GetComParCommon(int *comPort, int *baudIndex, int *medium, int *canTxBase, int *canRxBase, int *canBitRate,
                    int *canFlag, int *ignored, int *answerTimeout, int *retryPause, int *retries, char *ipAddress,
                    int *remotePort, int *noDelay, void *handle)
{
    // On -1 none of the outputs is written.
    Resolved r = Resolve(handle);
    if (!r)
        return -1;
    ComParReadback b = GetComPar(r.com->Settings());
    Put(comPort, b.comPort);
    Put(baudIndex, b.baudIndex);
    Put(medium, b.medium);
    Put(canTxBase, b.canTxBase);
    Put(canRxBase, b.canRxBase);
    Put(canBitRate, b.canBitRate);
    Put(canFlag, b.canFlag);
    Put(ignored, b.ignored);
    Put(answerTimeout, b.answerTimeout);
    Put(retryPause, b.retryPause);
    Put(retries, b.retries);
    // The limit is the size of the record's field, so the host's buffer must hold that many bytes.
    if (ipAddress)
        CopyText(ipAddress, sizeof b.ipAddress, b.ipAddress);
    Put(remotePort, b.remotePort);
    Put(noDelay, b.noDelay);
    return 0;
}

}  // namespace
}  // namespace tavi

using namespace tavi;

// Returns the handle for the other exports, or null when the path is refused or memory runs out.
extern "C" void *__cdecl openRVX(const char *directory, const char *cnfFile)
{
    InstallControllerWork();
    // A folder or file name longer than the database holds is refused with
    // its box: cut to fit, it would name another folder.
    if (CheckConfigurationPath(directory, cnfFile) != kCnfOk) {
        ReportDatabaseErrors({ConfigurationPathError(directory, cnfFile)});
        // Both failures clear the default, so that later calls with a null handle do not reach a
        // controller opened earlier.
        Controllers().ClearDefault();
        return nullptr;
    }
    COMHAND *c = nullptr;
    try {
        // The mode is read at each open, so setModeEx affects only controllers opened after it.
        if (g_mode.load() == 1)
            c = new MRVXPCU(directory, cnfFile, static_cast<uint8_t>(g_pcuByte.load() & 0xFF));
        else
            c = new MRVX(directory, cnfFile);
    } catch (const std::bad_alloc &) {
        c = nullptr;
    }
    // A configuration that cannot be read still gives a controller (with an
    // empty slave table): its errors were counted and reported while it was
    // built, and the host may choose another configuration or reload later.
    if (!c) {
        Controllers().ClearDefault();
        return nullptr;
    }
    // Registered only after the constructor has finished, so no other call can find a half-built
    // controller.
    Controllers().Add(c);
    // A void pointer loses its type, so the address handed out has to be that of the Controller
    // part, the type the registry works with.
    return static_cast<Controller *>(c);
}

extern "C" void __cdecl deleteRVX(void *handle, int stopGui)
{
    InstallControllerWork();
    RemoveController(handle);
    // Comes last because the removal above runs its requests on that thread.
    if (stopGui)
        StopGuiThread();
}

extern "C" int __cdecl setModeEx(int mode, int pcuStartByte, int reserved)
{
    g_mode.store(mode);
    // Only the low byte is kept: 300 becomes 44.
    g_pcuByte.store(pcuStartByte & 0xFF);
    g_modeReserved.store(reserved);
    return 0;
}

// A handle without a controller is passed over silently, as there is no result to report it with.
extern "C" void __cdecl updateDataBase(void *handle)
{
    Resolved r = Resolve(handle);
    if (r)
        r.com->ReloadDatabase(1);
}

extern "C" int __cdecl getRvxCnfFname(char *text, void *handle)
{
    Resolved r = Resolve(handle);
    if (!r || !text)
        return -1;
    // The host's buffer must hold kCnfTextSize bytes.
    r.com->GetCnfFileName(text, kCnfTextSize);
    return 0;
}

extern "C" int __cdecl getSlaveFname(char *name, int slave, void *handle)
{
    Resolved r = Resolve(handle);
    if (!r || !name)
        return -1;
    // Emptied before the range check, so result 31 leaves an empty name, while -1 leaves the
    // buffer untouched. The buffer needs kSlaveNameLen + 1 bytes.
    name[0] = '\0';
    if (slave < 0 || slave >= kMaxSlaves)
        return 31;
    r.com->SlaveName(slave, name, kSlaveNameLen + 1);
    return 0;
}

extern "C" int __cdecl setComPar(int comPort, int baudIndex, int medium, int canTxBase, int canRxBase,
                                 int canBitRate, int canFlag, int ignored, int answerTimeout, int retryPause,
                                 int retries, void *handle)
{
    ComParValues v;
    v.comPort = comPort;
    v.baudIndex = baudIndex;
    v.medium = medium;
    v.canTxBase = canTxBase;
    v.canRxBase = canRxBase;
    v.canBitRate = canBitRate;
    v.canFlag = canFlag;
    v.ignored = ignored;
    v.answerTimeout = answerTimeout;
    v.retryPause = retryPause;
    v.retries = retries;
    // The address, remote port and noDelay stay at their initial values, and false says so.
    return SetComParCommon(v, false, handle);
}

extern "C" int __cdecl setComParEx(int comPort, int baudIndex, int medium, int canTxBase, int canRxBase,
                                   int canBitRate, int canFlag, int ignored, int answerTimeout, int retryPause,
                                   int retries, const char *ipAddress, int remotePort, int noDelay, void *handle)
{
    ComParValues v;
    v.comPort = comPort;
    v.baudIndex = baudIndex;
    v.medium = medium;
    v.canTxBase = canTxBase;
    v.canRxBase = canRxBase;
    v.canBitRate = canBitRate;
    v.canFlag = canFlag;
    v.ignored = ignored;
    v.answerTimeout = answerTimeout;
    v.retryPause = retryPause;
    v.retries = retries;
    v.ipAddress = ipAddress;
    v.remotePort = remotePort;
    v.noDelay = noDelay;
    // With true the address, remote port and noDelay count as well.
    return SetComParCommon(v, true, handle);
}

extern "C" int __cdecl getComPar(int *comPort, int *baudIndex, int *medium, int *canTxBase, int *canRxBase,
                                 int *canBitRate, int *canFlag, int *ignored, int *answerTimeout, int *retryPause,
                                 int *retries, void *handle)
{
    // The three nulls stand for the outputs this form lacks; they are skipped like any pointer the
    // host leaves null.
    return GetComParCommon(comPort, baudIndex, medium, canTxBase, canRxBase, canBitRate, canFlag, ignored,
                           answerTimeout, retryPause, retries, nullptr, nullptr, nullptr, handle);
}

extern "C" int __cdecl getComParEx(int *comPort, int *baudIndex, int *medium, int *canTxBase, int *canRxBase,
                                   int *canBitRate, int *canFlag, int *ignored, int *answerTimeout, int *retryPause,
                                   int *retries, char *ipAddress, int *remotePort, int *noDelay, void *handle)
{
    return GetComParCommon(comPort, baudIndex, medium, canTxBase, canRxBase, canBitRate, canFlag, ignored,
                           answerTimeout, retryPause, retries, ipAddress, remotePort, noDelay, handle);
}

extern "C" int __cdecl disErrMsgBox(int disable)
{
    SetErrorBoxesDisabled(disable != 0);
    // Returns the new state of the boxes: 0 off, 1 on.
    return disable ? 0 : 1;
}

extern "C" int __cdecl openPort(void *handle)
{
    Resolved r = Resolve(handle);
    if (!r)
        return -1;
    // The test is made only while no medium is open. Its code goes straight back to the host, and
    // the GUI thread is then not asked to open anything.
    if (!r.com->CurrentLinkState().mediumOpen) {
        const CommSettings s = r.com->Settings();
        const int testResult = r.com->TestOpenPort(s.comPort, s.medium);
        if (testResult != 0)
            return testResult;
    }
    RunInGuiThread(GuiOpenPort, r.com, 0);
    return r.com->LinkCheck();
}

extern "C" int __cdecl ConnectEthernet(const char *ipAddress, int remotePort, int closeFlag, int showTerminal,
                                       int answerTimeout, int retryPause, int retries, void *handle)
{
    Resolved r = Resolve(handle);
    if (!r)
        return -1;
    ConnectEthernetRecord record;
    // Fields the call does not set come from the present settings, among them the address when
    // ipAddress is null.
    record.settings = r.com->Settings();
    record.settings.answerTimeout = answerTimeout;
    record.settings.medium = kMediumEthernet;
    record.settings.retryPause = retryPause;
    record.settings.retries = retries;
    record.settings.localPort = 0;
    // Protocol 0 goes with the default remote port, 1 with any other.
    record.settings.protocol = remotePort == kDefaultRemotePort ? 0 : 1;
    if (ipAddress) {
        // Kept whole for the reconnect's check: a text that does not fit
        // the field is refused there, not cut to another address.
        char text[sizeof record.settings.ipAddress + 1] = {};
        // The buffer is one longer than the field, so a text that is too long can be told from one
        // that just fits. For a field of 16 bytes, 15 characters pass, while 16 or more give a
        // length of 16 and are refused with 506.
        std::strncpy(text, ipAddress, sizeof text - 1);
        if (std::strlen(text) >= sizeof record.settings.ipAddress)
            return 506;
        // Copies the whole field; the zeros after the text wipe out the rest of a longer former
        // address.
        std::memcpy(record.settings.ipAddress, text, sizeof record.settings.ipAddress);
    }
    record.settings.remotePort = remotePort;
    record.settings.noDelay = 0;
    record.settings.showTerminal = showTerminal;
    record.closeFlag = closeFlag;
    int result = 0;
    RunInGuiThread(GuiConnectEthernet, r.com, &record, sizeof record, &result);
    // Only 506 is passed on; after any other result the host gets the link check.
    if (result == 506)
        return result;
    return r.com->LinkCheck();
}

extern "C" int __cdecl closePort(void *handle)
{
    Resolved r = Resolve(handle);
    if (!r)
        return -1;
    int result = 0;
    // Here the host gets the handler's own result, with no link check after it.
    RunInGuiThread(GuiClosePort, r.com, 0, &result);
    return result;
}

extern "C" int __cdecl openRemote(void *handle)
{
    Resolved r = Resolve(handle);
    if (!r)
        return -1;
    RunInGuiThread(GuiOpenRemote, r.com, 0);
    // 0 says only that there was a controller to ask; the outcome of the connection is not part of
    // it.
    return 0;
}
