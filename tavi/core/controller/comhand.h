// The communication handler: the base of every controller object. It owns
// the communication settings, the slave database with its lock, the medium
// (handle, request rings, reader thread: filled in by the link code in
// comhand_link.cpp and the medium modules), the recent configuration list,
// and how a changed settings record is applied.
//
// Lock order: a synchronous request's permit, then comLock, then
// databaseLock. Message boxes are never shown while comLock or
// databaseLock is held.
//
// Life: constructed on the host thread by openRVX; Shutdown() (stops every
// thread, closes the medium) runs before the object is deleted, so that no
// thread of the controller is left running on what the destructors free.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <windows.h>

#include "tavi/core/controller/env_file_list.h"
#include "tavi/core/database/rvx_database.h"
#include "tavi/core/history/history_logger.h"
#include "tavi/core/link/link_engine.h"
#include "tavi/core/loader/loader_poll_list.h"
#include "tavi/core/medium/can/can_link.h"
#include "tavi/core/medium/ecat/pcap_adapter.h"
#include "tavi/core/procdata/link_stats.h"
#include "tavi/core/programs/process.h"
#include "tavi/core/programs/program_slots.h"
#include "tavi/core/queue/request_queue.h"
#include "tavi/core/registry/controller.h"
#include "tavi/core/settings/comm_settings.h"
#include "tavi/core/sync/event.h"
#include "tavi/core/sync/lock.h"
#include "tavi/core/sync/worker_thread.h"
#include "tavi/tools/recwin/session_slots.h"
#include "tavi/windows/comsetup/setup_target.h"
#include "tavi/windows/comstatus/status_source.h"

namespace tavi {

class ControllerLink;
class SBOOT;
class FirmWin;
class Eternet;
class EternetOwner;
class MySocket;
namespace ecat {
class EtcTerminalSink;
}  // namespace ecat
class LocalNet;
class RemoteNet;
struct LocalRequest;
namespace medium {
class CanMedium;
}  // namespace medium
namespace loader {
struct SlaveVersionRecords;
}  // namespace loader

// Medium handle values other than an open port or CAN channel.
constexpr std::intptr_t kMediumClosed = -1;
constexpr std::intptr_t kMediumRemoteNet = -2;
constexpr std::intptr_t kMediumEthernetLink = -3;
constexpr std::intptr_t kMediumEtherCatLink = -4;

// Reload codes that travel to the GUI thread (GuiReloadCode).
constexpr int kReloadDatabase = 5;
constexpr int kReloadEtherCatSet = 10;

// Window messages to the communication status window.
constexpr UINT kMsgStatusReload = 2024;
constexpr UINT kMsgStatusSettings = 2026;

// Messages to the firmware window: to the front; check again.
constexpr UINT kMsgFirmToFront = 1124;
constexpr UINT kMsgFirmRecheck = 1134;

// Size of the text of getRvxCnfFname: database folder and configuration file.
constexpr std::size_t kCnfTextSize = 2 * kFolderSize;

class COMHAND : public Controller, public ComStatusSource, public ComSetupTarget {
public:
    // settingsFileName and envListFileName are settings files opened through
    // OpenSettingsFile; cnfFolder and cnfFile may be null (see ChooseConfiguration).
    COMHAND(const char *settingsFileName, const char *envListFileName, const char *cnfFolder, const char *cnfFile);
    ~COMHAND() override;
    COMHAND(const COMHAND &) = delete;
    COMHAND &operator=(const COMHAND &) = delete;

    // --- life
    // Stops every thread and closes the medium and the tool windows; safe
    // to call more than once. Runs before the object is deleted.
    virtual void Shutdown();
    // Bounded; safe twice; no window messages sent (runs at unload too).
    void StopThreads() override;
    // Wakes host threads blocked in calls on this controller (message wait).
    virtual void WakeWaiters() {}
    void OnGuiReload(bool mayRunSlowReload) override;
    bool SlaveName(int slave, char *out, std::size_t size) const override;

    // --- slave database
    // Rebuilds the database from the current configuration and swaps it in
    // under comLock and databaseLock; its load errors are reported after the
    // locks are released. Flag 1 also asks all slaves for their states and
    // tells the other programs. Returns the number of load errors.
    int ReloadDatabase(int flag);
    // Makes a configuration file the current one and reloads.
    void LoadCnfFile(const char *path);
    // True when the last build read its configuration file without error.
    bool ConfigurationLoaded() const { return configurationLoaded_.load(); }
    // The database folder and configuration file name (kFolderSize bytes
    // each; empty without database), read under databaseLock.
    void DatabaseNames(char *folder, char *cnfFile) const;
    // "<folder><configuration file>" of the database, cut to size.
    void GetCnfFileName(char *out, std::size_t size) const;
    // The database's text of its folder and configuration file with the
    // defined slaves, cut to size.
    void GetCnfText(char *out, std::size_t size, bool withSlaves) const;

    // --- settings
    // A snapshot of the active settings (the record is written by the thread
    // that applies settings while every other thread reads it).
    CommSettings Settings() const;
    // Copies a record (sanitised) into the settings without applying it.
    void SetComSettings(CommSettings record);
    // Writes the record to the settings file; a file that cannot be created
    // is reported ("Fail to open file '%s' to save com setup"). False then.
    bool SaveComSettings(const CommSettings &record);
    // Applies a record: mode 1 sends it to the Remote Net server; any mode
    // other than -1 saves it first. Returns 0 (1 for mode 1 without link).
    int ApplyComSetup(CommSettings record, int mode);
    // 157 when an Ethernet socket exists that is not connected, else 0.
    int LinkCheck() const;

    // --- tool windows (comhand_windows.cpp; on the thread that runs GUI
    // requests). Each opener brings an open window to the front instead.
    // 0, or -1 when the window could not be made (reported).
    int OpenComStatus();
    int OpenTrafficWindow();
    // remote: the settings of a Remote Net server (not available without
    // that link: 1).
    int OpenComSetDlg(bool remote);
    // Lets go of the status, setup and statistics windows and closes them;
    // safe to call again. 0.
    virtual int CloseToolWindows();
    HWND LocalSetupWindow() const { return setupWindows_[0].load(); }
    // The network explorer (one per controller). 0, or -1 when it could not
    // be made (reported).
    int OpenNetExplorer() override;
    HWND NetExplorerWindow() const { return explorerWindow_.load(); }
    void ForgetNetExplorer(HWND window);
    // Where the explorer's broadcasts go: the limited broadcast address
    // (tests name a loopback address of their simulated network instead).
    std::uint32_t explorerBroadcast = 0xFFFFFFFFu;
    // The folder of the current configuration file.
    std::string ConfigurationFolder() const;

    // ComStatusSource and ComSetupTarget
    CommSettings StatusSettings() const override { return Settings(); }
    std::intptr_t StatusMediumHandle() const override { return mediumHandle.load(); }
    int32_t OpenedBaudRate() const override;
    bool RemoteNetOpen() const override { return mediumHandle.load() == kMediumRemoteNet; }
    bool LocalNetOpen() const override { return localNetSocket_.load() != nullptr; }
    void ByteTotals(uint64_t *tx, uint64_t *rx, uint64_t *fast) const override;
    void StatusQueueLevels(int32_t (&levels)[32]) const override;
    int32_t DatabaseErrorCount() const override;
    int32_t VersionErrors() const override { return versionErrorCount; }
    HistoryView HistoryState() const override;
    void ConfigurationText(char *out, std::size_t size) const override { GetCnfText(out, size, true); }
    HFONT StatusLabelFont() const override { return labelFont; }
    int RunStatusCommand(StatusCommand command) override;
    int FillNetClientsMenu(int index, HMENU menu, int firstId) override;
    void ChooseNetClient(int index, int item) override;
    void FillEnvMenu(HMENU menu) override;
    // Has the status window fill the environment list's menu anew (its
    // items are grayed while an EtherCAT master exists).
    void RefreshEnvMenu();
    bool RunEnvCommand(UINT id) override;
    hisDlg *OpenHistoryConfig(HWND owner, const RECT &ownerRect) override;
    void AttachStatusWindow(HWND window) override;
    bool DetachStatusWindow(HWND window, POINT topLeft) override;
    void SetStatusMinimised(bool minimised) override { statusWindowMinimised.store(minimised); }
    void AttachTrafficWindow(HWND window) override { trafficWindow.store(window); }
    void DetachTrafficWindow(HWND window) override;
    CommSettings SetupRecord(bool remote) const override;
    bool EthernetSocketExists() const override { return CurrentLinkState().ethernetSocketExists; }
    bool EthernetConnected() const override { return CurrentLinkState().ethernetConnected; }
    int ApplySetup(const CommSettings &record, bool remote) override;
    void ForgetSetupWindow(bool remote, HWND window) override;
    int ReconnectEthernetLink(const CommSettings &record) override;
    int DisconnectEthernetLink() override;
    void RequestRemoteSetup() override { RequestRemoteComSetup(); }

    // --- virtual operations of the link, in this order (empty bodies here
    // unless the link code in comhand_link.cpp fills them)
    virtual int SendFrame(const uint8_t *frame, int length);
    virtual int ReadSerial(uint8_t *buffer, int count, int timeoutMs, int check, int partialSum);
    virtual int ReadTerminalFrame(void *terminal, int timeoutMs, int check);
    virtual int PollStep();
    virtual void OnTaggedAnswer(int slave, int tag, int result);
    virtual void ReportLinkFailure(int code);
    virtual void OnStateEvent(int code, int parameter) {}
    virtual void PushMessage(int code) {}
    virtual void AfterStateEvent(int slave) {}
    virtual void OnSlaveStopped(int slave) {}
    virtual void OnStateReadError(int slave, int result) {}
    virtual void OnStateFrame();
    virtual void SetStateBits(int slave, int word, uint16_t bits);
    virtual void RecoverLink(int result);
    virtual void OnComStopped();
    virtual void OnComStarted();
    virtual void NotifyLoaderWindows();
    virtual int VerifyAllVersions();
    virtual void ComposeMessage(const char *text, const char *prefix, int colourIndex) {}
    virtual void PausePolling();
    virtual void ResumePolling();
    virtual void OnProcessUpdate() {}
    virtual void AckProcessUpdate(int value);
    virtual int OpenEthernet(int flag);
    virtual void StorePcuFrame(const uint8_t *payload, int length);

    // --- medium (comhand_link.cpp and the medium modules)
    // Opens the medium of the settings; leaves mediumHandle kMediumClosed
    // when it cannot. Returns 0 or the failure.
    int OpenCom();
    // Medium 2 (comhand_can.cpp): asks first when another process holds the
    // CAN channel; opens the channel and starts the reader. 0, or the system
    // error when the CAN library cannot be loaded (the box names it).
    int OpenCan();
    // Opens medium 4: the EtherCAT master on the adapter of the settings,
    // the link engine over it, and the start-up of the slaves.
    int OpenEtherCAT();
    // The request gate over EtherCAT: whether a master exists and whether it
    // has the slave.
    void AdjustEcatGate(queue::QueueGate &gate, int slave);
    // The request gate over Ethernet: whether the link's socket exists and
    // whether it carries frames (connected, the terminal in normal mode).
    void AdjustEthernetGate(queue::QueueGate &gate) const;
    // The short text of the medium for window titles ("Ethercat" while the
    // EtherCAT master exists); localNet adds " ,Local Net" while a Local
    // Net server runs.
    void GetMediumText(char *out, std::size_t size, bool localNet) const;
    // The EtherCAT master while medium 4 is open, else null.
    std::shared_ptr<ecat::EcatMaster> EtherCatMaster() const;
    // The CAN link is open; the statistics reset clears its error counters.
    bool CanLinkOpen() const;
    void ResetCanErrorCounters();
    // The slave is marked present in the database.
    bool SlavePresent(int slave) const;
    // Closes the medium and stops its reader thread (bounded). 0.
    int CloseCom();
    // The serial test-open of the settings calls: 0, or the system error of
    // opening "\\.\COM<n>" (media 0 and 1 only).
    int TestOpenPort(int comPort, int medium);
    // What applying settings needs to know of the link.
    LinkState CurrentLinkState() const;
    // Asks slaves first..last for their states.
    void RequestStates(int first, int last);
    // Completes every pending request of slaves 0..31 with result.
    void FailPendingRequests(int result);
    // Tells the GUI thread to reload (code 5 or 10).
    void RequestGuiReload(int code);

    // --- history logger (comhand_history.cpp)
    // 1 when a recorder runs already, 0 when one was started, -1 when its
    // ring could not be allocated. The file's path is composed from the
    // setting "HXP_PATH" or the database folder.
    int StartHistoryRecorder();
    // Saves (under comLock) and removes the recorder, then tells a running
    // history viewer. 0 when none ran, else the save's result.
    int StopHistoryRecorder();
    // Saves (under comLock), then tells a running history viewer (3025 with
    // 0 and the update-on-disk flag). kHistoryNoRecorder without a recorder.
    int SaveHistory();
    // Starts the history viewer from the program folder ("HXP_PATH") or the
    // database folder's "toolswin\zodavu\"; a viewer that runs already
    // gets 3025 with this thread's id. Not 0 when a viewer was started.
    int StartHistoryViewer();
    // The window that receives the logger's progress (2027: records
    // written, final flag); null while there is none.
    std::atomic<HWND> historyStatusWindow{nullptr};

    // --- outside programs in the ten program slots (comhand_programs.cpp;
    // on the thread that runs GUI requests)
    // Starts name (the operator application: kOperatorProgram) in the slot
    // that runs it already (which then gets 3025 with this thread's id) or
    // in the first free one: the slot, or -1 when all are busy or the name
    // is no plain program name.
    int FindProgramSlot(const char *name, long parameter);
    // Mode 1 first makes the Local Net server listen, so that the program
    // can reach this instance; mode 2 (a Remote Net link exists) does not.
    // The program lies in the folder "HXP_PATH", else in the database
    // folder's "toolswin\zodavu\".
    void StartProgramInSlot(int mode, const char *name, int slot, long parameter);
    // StopProgram of the slot with 3024; a slot outside 0..9 stops nothing
    // and gives its own number.
    int StopProgramSlot(int slot);
    bool ProgramSlotRunning(int slot) const;
    // Starts the compiler on source for slave n (a running compiler is
    // stopped first, 2033). With more than one slave in the database the
    // compiler gets the configuration "SingleSlave.rvx" (written into the
    // database folder with the slave's line); its current folder is the
    // slave's folder, which must exist. A running editor of the slave hears
    // of it (2025, then 2039 with the compiler's thread id). 1 when the
    // compiler was started, else 0 (reported).
    int CompileProgram(const char *source, int slave, long option1, long option2);
    // 1 when slave n defines the system variables pp, task_st and tmask
    // (it runs programs of the program language), else 0.
    int SupportsLanguage(int slave) const;
    // Slave n's program file with the extension ext and the slave's folder,
    // read under databaseLock; false when the slave has no name or a path
    // does not fit.
    bool SlaveProgramPaths(int slave, const char *ext, char *file, std::size_t fileSize, char *folder,
                           std::size_t folderSize) const;

    // --- slave states (comhand_states.cpp; OnStateFrame, SetStateBits and
    // RequestStates above)
    // The answer to a state-list request, in frameBuffer (reader thread).
    void OnStateListAnswer();
    // Sets the stored state bits of a slave (0..31), or of all (-1), to 0.
    void ClearSlaveStates(int slave);
    // Asks every slave for its states again (reload code 10).
    void RequestAllStates();
    // A slave whose last synchronous request had failed answers again: the
    // states it was not asked for meanwhile are asked for now.
    void OnSlaveAnswersAgain(int slave);
    // Slaves (bit n) left out of a state request while their last
    // synchronous request stood failed.
    std::atomic<uint32_t> statesOwed{0};
    // Slaves (bit per slave) that missed a message-repeat write while their
    // last request had failed; they get it when they answer again.
    std::atomic<uint32_t> repeatOwed{0};

    // --- record sessions (tavi/tools/recwin/comhand_record.cpp). Opening,
    // closing and the menu run on the thread that runs GUI requests.
    static constexpr int kRecordSessions = recwin::kSessions;
    RecordSessions recordSessions;
    // One per session, set whenever slave states change (SetStateBits).
    Event stateChangeEvents[kRecordSessions];
    // Starts the session's thread unless one runs.
    void StartRecordThread(int session);
    // Stops it within bounds ("Record thread %ld does not respond" after
    // 5 s, "... does not want to die" after 251 x 20 ms more; boxes only
    // with showBoxes). A recording session's window gets its user stop.
    // True when the thread ended (or none ran).
    bool StopRecordThread(int session, bool showBoxes = true);
    // Opens session 0..8 (a new window, or the existing one brought
    // forward or into the tab container) and starts its thread.
    int OpenRecordSession(const char *className, bool show, bool hideUpdVars, COLORREF colour, int session);
    int OpenRecordTab(const char *className, COLORREF colour);
    // GUI request 1026 and the controller's teardown: every session closed.
    void CloseRecordSessions();
    int BuildSessionsMenu();
    HMENU GetSessionsMenu();
    // 1 when id is a command of the sessions menu (handled), else 0.
    int OnSessionsCommand(int id, const char *className, COLORREF colour);
    // A request was refused for a linked station in boot mode: every
    // session's thread runs the background poll.
    void WakeRecordPolls();
    // The session's window object, for the window's own thread only (null
    // on any other thread, which must use the handle).
    RecWin *RecordWindow(int session) const;
    // The session window's handle for any thread; null when none is open.
    HWND RecordWindowHandle(int session) const;
    // A window whose thread did not stop: out of its slot, hidden, kept.
    void KeepWindowOfStuckThread(RecWin *w);
    // The session windows live on the thread that runs GUI requests; these
    // post to them, so the caller may run anywhere. Polling resumed: every
    // open session not ended (state 5) takes the multi-session flag and
    // refreshes its "Upd vars" box. Communication changed: every open
    // session window refreshes its caption and medium label.
    void NotifyRecordPollingResumed();
    void NotifyRecordComChanged();
    void PostToRecordWindows(UINT message, bool skipEnded);
    record::RecordSessionHost &RecordHost();
    // The database for the record windows (the caller holds databaseLock).
    const RvxDatabase *DatabaseForRecord() const { return database.get(); }
    void InitRecordSessions();

    // --- link upkeep: keep-alive thread, link recovery, background polling,
    // statistics (comhand_keepalive.cpp, comhand_recovery.cpp)
    // Starts the keep-alive thread unless it runs (a medium was opened).
    void StartKeepAlive();
    // Stops it within bounds (5 s for its answer, then up to 251 looks 20 ms
    // apart); its texts are shown only when the caller holds neither comLock
    // nor databaseLock. 0 without thread, else the stop result + 1.
    int StopKeepAlive();
    // After every successful opening of a medium (the first one also asks
    // the slaves to repeat their messages and clears the stored errors).
    void OnLinkOpened();
    // Print id buffer sizes of the slaves and the sequence numbering switch
    // (every database reload).
    void ReadPrintIdSizes();
    // Forgets the message id history of one slave (0..31) or of all (-1).
    void ResetMsgIdHistory(int slave);
    // Boot-mode tracking of a slave (0..31): a slave that starts to show
    // the boot-mode status gets its bootFlag set and its message id history
    // forgotten; one without it has the flag cleared. Frames of the reader
    // and the EtherCAT scans (status word bit 0x4000) both come here. Not
    // under databaseLock (it takes comLock).
    void TrackBootMode(int slave, bool boot);
    // True when requests to the slave are refused with 502: the slave
    // before it is in boot mode and defines "linkrs232".
    bool LinkedStationInBoot(int slave);
    // The slave-message side's part of forgetting a history.
    virtual void ResetSlaveMessageIds(int slave);
    // value into pr_repeat of the present slaves first..end-1 that define it
    // (queued answered writes nobody waits for).
    void WriteMsgRepeat(int32_t value, bool privileged, int first, int end);
    // Asks slaves first..end-1 to resend their messages (slave messages).
    virtual void RequestMsgRepeat(int first, int end);
    // One read of the next present slave's s_msgnum (tag 0x2000 + slave).
    void ScanMessageNumbers();
    // Traffic counter index (0..22); frameL the frame's length byte (index
    // 16 grows by the number of addresses of a packed read).
    void CountTraffic(int index, int frameL);
    // A status statistic (codes of procdata::StatusCode) and its notice.
    void CountStatus(int code);
    uint64_t StatusCount(int code) const override { return linkStats_.Status(code); }
    uint64_t TrafficCount(int index) const override { return linkStats_.Traffic(index); }
    void ResetStatistics();
    // Notices of the request engine: (2024, statistics code), (2025, 0).
    void OnLinkNotice(int message, int code);
    // The slave RecoverLink recovers (-1 all): set by the link before it
    // calls RecoverLink (reader thread, inside comLock).
    int32_t recoverySlave = -1;
    // The status and traffic windows say they handled a notice.
    void StatusNoticeHandled(UINT message, int code) override;
    void TrafficNoticeHandled(int index) override { linkStats_.TrafficHandled(index); }
    // Status and traffic windows (null while closed) and the minimised flag
    // of the status window.
    std::atomic<HWND> statusWindow{nullptr};
    std::atomic<HWND> trafficWindow{nullptr};
    std::atomic<bool> statusWindowMinimised{false};
    // Print id buffer sizes (ReadPrintIdSizes) and the largest of them.
    int32_t printIdSize[kMaxSlaves] = {};
    int32_t maxPrintIdSize = 20;
    // Polling: loader poll period (1, 0 while paused) and step, CAN pacing
    // step, the message scan's round-robin slave.
    std::atomic<int32_t> loaderPollPeriod{1};
    int32_t loaderPollStep = 0;
    std::atomic<int32_t> canPacingStep{0};
    int32_t scanSlave = kMaxSlaves - 1;
    // Recoveries: tick of the last one and the time before it, tick of the
    // last state request of a relayed recovery, number of recoveries run.
    uint32_t lastRecoveryTick = 0;
    uint32_t recoveryGapMs = 0;
    uint32_t lastStateRequestTick = 0;
    std::atomic<uint32_t> recoveryCount{0};
    // Times the communication was reported stopped (OnComStopped).
    std::atomic<uint32_t> comStopNotices{0};
    // The keep-alive rounds run so far (tests and the status window).
    std::atomic<uint32_t> keepAliveRounds{0};

    // --- fields other modules use
    std::atomic<std::intptr_t> mediumHandle{kMediumClosed};
    RecursiveLock comLock;       // request rings and their index words
    mutable RecursiveLock databaseLock;  // database and its records
    Semaphore syncPermits{8, 8};         // synchronous requests
    Event readEvent{Event::Auto};        // wakes the reader; serial overlapped reads
    Event timeoutEvent{Event::Auto};
    Event writeEvent{Event::Auto};       // serial overlapped writes
    uint8_t frameBuffer[256] = {};
    // The per-slave request rings (made with the handler; guarded by comLock).
    std::unique_ptr<queue::RequestQueue> requestQueue;
    // The request engine over requestQueue: queueing, synchronous requests,
    // the reader thread of a serial medium (made with the handler, after
    // the rings; the handler passes its frames and recoveries on to the
    // virtual operations above).
    std::unique_ptr<link::LinkHandler> linkHandler;
    link::LinkEnginePtr linkEngine;
    // The variable, array, state and function exports' link over the engine
    // (made with the engine; freed before it).
    std::unique_ptr<ControllerLink> accessLink;
    // The history logger; its settings are read from "hisparam.sav".
    HistoryLogger history;
    uint8_t seqCounter[kMaxSlaves] = {};
    // 1 while the slave's answers (or its EtherCAT status word) carry the
    // boot-mode bit (TrackBootMode).
    std::atomic<int32_t> bootFlag[kMaxSlaves] = {};
    // Set by SetSlaveMode (GUI thread): the pause lengthens a recovery's
    // retry pause, and every frame received without error clears it (reader
    // thread); the countdown serves the loader poll.
    std::atomic<int32_t> bootPause{0};
    std::atomic<int32_t> bootCountdown{0};
    std::atomic<int32_t> reloadBusy{0};
    std::atomic<int32_t> pollingResumed{0};
    std::atomic<int32_t> localSendAllowed{1};
    int32_t noLinkYet = 1;
    int32_t firstRepeatPending = 1;
    int32_t restartCounter = 0;          // written to the slaves' rstpipe
    int32_t versionErrorCount = -1;
    int32_t versionDiff[kMaxSlaves] = {};
    int32_t versionErrorMask[kMaxSlaves] = {};
    // --- version check (tavi/tools/loader/comhand_versions.cpp). It runs in
    // the caller's thread; the per-slave results above are written and read
    // under versionLock (a leaf lock).
    // -1 when the slave reports boot mode, 0 normal mode, else the error of
    // reading bootst.
    int ProbeBootMode(int slave);
    // Checks one slave (records may be null): 0 all agree, -3 some file
    // differs or is missing, -1 the slave's blocks could not be read, 3 the
    // slave has no name.
    int VerifySlaveVersions(int slave, loader::SlaveVersionRecords *records);
    // Checks slaves first..last (each 0..31, else 0 at once), three tries
    // for a slave that does not answer; mode 0 counts the version errors.
    // 1 when the check ran.
    int VerifyVersions(int first, int last, int mode);
    uint32_t VersionDiffOf(int slave) const;
    uint32_t VersionErrorMaskOf(int slave) const;
    // The result code of the last attribute block read.
    int LastVersionReadResult() const;
    mutable RecursiveLock versionLock;
    // A copy of the records of the slave's last check (false outside 0..31).
    bool VersionRecordsOf(int slave, loader::SlaveVersionRecords *out) const;
    // The expected base name of the slave's firmware or FPGA boot image for
    // a program kind (read under databaseLock; empty without one).
    std::string FirmwareBaseName(int kind, int slave) const;
    // -100 when no slave of the database is present, else the version error
    // count (getFwErr).
    int FirmwareErrors() const;
    // The firmware window (tavi/tools/version), made, refilled or brought to
    // the front on the thread that runs GUI requests, whatever thread asks:
    // 0, or -1 when it could not be made. The window and its handle are
    // touched on that thread only; firmWindow may be read anywhere.
    int OpenFirmWin();
    FirmWin *firmWin = nullptr;
    std::atomic<HWND> firmWindow{nullptr};
    int32_t loaderTagBase = 4096;
    // The keep-alive thread (the medium's reader thread belongs to
    // linkEngine; the stored errors of the slaves to linkEngine->Errors()).
    WorkerThread keepAliveThread;
    // The EtherCAT slave set (medium 4) and whether the database uses it.
    RvxSlave ecatSlaveTable[kMaxSlaves] = {};
    bool ecatTableInUse = false;
    // Reload requests towards the GUI thread.
    std::atomic<int> guiReloadCode{0};
    HWND guiWindow = nullptr;
    UINT guiMessage = 0;
    // PCU frames (variant with a PCU start byte).
    RecursiveLock pcuLock;
    uint8_t pcuFrame[288] = {};
    int32_t pcuLength = 0;
    uint8_t pcuByte = 0;
    // The handler's own label font (Arial 15, medium weight).
    HFONT labelFont = nullptr;

    // --- slave messages (comhand_slavemsg.cpp). Everything here runs on the
    // reader thread inside comLock, or takes comLock itself.
    // An unsolicited message frame in frameBuffer (linkError -1), or the
    // answer (linkError 0) or link error of the message-number poll of a slave.
    void OnMessageFrame(int linkError, int slave);
    // The answer in frameBuffer (linkError 0) or the link error of one
    // parameter read of a slave's message.
    void OnParameterAnswer(int linkError, int slave);
    // Expands message `index` of `slave` with its data (kind 0 none, 1 the
    // frame's words, 2 values read from the slave) and delivers it; errorCode
    // is a slave error met while reading its parameters (0 none).
    void ComposeSlaveMessage(int index, int slave, const uint32_t *words, int errorCode, int kind);
    // RequestMsgRepeat writes the largest print id buffer size to
    // `pr_repeat` of the present slaves first..end-1 that define it (queued,
    // privileged, nobody waits): they resend their pending messages.
    // ResetSlaveMessageIds forgets the id histories of the message receiver.
    // (Both declared with the link upkeep above.)

    // --- flash loads (comhand_loader.cpp)
    // Switches a slave to boot mode (mode 0) or back to normal mode (1) and
    // returns without waiting for it: through a Remote Net link as a control
    // request to the server; else 1 posted to the slave's boot address or
    // comreboot, with the boot pause and countdown for slave 0 below core
    // type 7, and an open Ethernet socket link connected again when its
    // remote port is not 10001. 0, -100 when no boot address is known, 201
    // without comreboot, or the refusal of the queue or the link.
    int SetSlaveMode(int slave, int mode);
    // SetSlaveMode (slave, 1), asked again while a link recovery refuses new
    // frames (156), for at most kSwitchBackLimitMs: a request that failed
    // just before, in boot mode, must not leave the slave there.
    int SwitchToNormalMode(int slave);
    static constexpr DWORD kSwitchBackLimitMs = 3000;
    // While set, the Local Net server refuses its clients' frames with 155
    // (a loader sets it around a flash page clear).
    void SetLocalNetBusy(int flag) { localNetBusy.store(flag ? 1 : 0); }
    std::atomic<int32_t> localNetBusy{0};
    // Clients of the Local Net server (kept by the server); with them or a
    // Remote Net link other programs share this line's traffic.
    std::atomic<int32_t> localNetClients{0};
    bool LinkShared() const;
    // Queues an unanswered re-synchronisation frame for the slave.
    int SendResyncFrame(int slave, bool privileged = false);
    // --- loader windows and their poll list (tavi/tools/loaderwin; the
    // windows on the thread that runs GUI requests, the answers on the
    // reader thread)
    // Builds the slave's `bootst` read into a new entry of the window (sent
    // at once) or into its existing one: the entry's index, or -1 (the list
    // is full, the window has no entry, or the slave has no `bootst`).
    int AddLoaderRequest(int slave, SBOOT *window, int newEntry);
    // Removes the window's entry (the tag base moves on, found or not) and
    // forgets the handler's pointer to it: the former index or -1.
    int RemoveLoaderRequests(SBOOT *window);
    // Sends the next entry's request: 1 when sent, else 0.
    int SendNextLoaderRequest();
    // The answer in frameBuffer (result 0) or the link error of a request
    // with a tag of the poll list.
    void OnLoaderAnswer(int result, uint32_t tag);
    // Gives an open loader window slave 0..31 (other values: nothing).
    void SelectLoaderSlave(SBOOT *window, int slave);
    // The DSP, FPGA and program loader windows: made, or brought to the
    // front; then the slave is selected. 0, or -1 when the window could not
    // be made (reported).
    int OpenMbdpDlg(int slave);
    int OpenAlteraDlg(int slave);
    int OpenMcpDlg(int slave);
    // The automatic loading window (tavi/tools/autoload): made, or brought
    // to the front. 0, or -1 when it could not be made (reported).
    int OpenAutolDlg(int options);
    // Destroys the DSP, program and FPGA loader windows, closes the
    // automatic loading window (WM_CLOSE with wParam 1) and forgets them. 0.
    int CloseLoaderWindows();
    // The slave's core type from the database (0 without one); whether it
    // has an application-board FPGA; whether it defines a system variable.
    int CoreTypeOf(int slave) const;
    bool HasApplFpga(int slave) const;
    bool SysVarDefined(int slave, int index) const;
    enum LoaderWindowKind { kLoaderMbdp, kLoaderMcp, kLoaderAltera, kLoaderAutol, kLoaderWindowKinds };
    SBOOT *loaderWindows[kLoaderWindowKinds] = {};
    loader::LoaderPollList loaderPoll;

    // --- the Ethernet link, medium 3 (comhand_ethernet.cpp)
    // Connects the Ethernet link's data socket again (Ethernet link only).
    int ConnectEthernetLink();
    // Stops the device's link ("udpclose" with the close flag) and, with
    // closeSocket, closes the data socket.
    int DisconnectEthernet(int closeFlag, int closeSocket);
    // "udpclose" with the argument, up to 4 tries.
    int SendUdpClose(int argument);
    // Closes the Ethernet medium.
    void CloseEthernet();
    // Changes the Ethernet parameters and connects again.
    int ReconnectEthernet(const char *ip, long remotePort, long localPort, long protocol, long closeFlag);
    // The Ethernet link's terminal (null while the link is closed; the
    // thread that runs GUI requests only).
    Eternet *EthernetTerminal() const;
    // --- the links between library instances (comhand_net.cpp)
    // A Remote Net client's Ethernet operations, carried out by its server
    // (control requests 4 and 5): connect (1) or disconnect (0) the
    // server's Ethernet link; re-aim it. Their result, 154 without a
    // connection.
    int ForwardEthernetConnect(int connect, int closeFlag, int closeSocket);
    int ForwardEthernetReconnect(const char *ip, long remotePort, long localPort, long protocol, long closeFlag);
    // Sends a control request (socket message sub-code 3 to 6) to the
    // server of the Remote Net link: its result, 154 without a connection.
    int SendRemoteControl(int subCode, const uint8_t *data, int size);
    // The links themselves, on the thread that runs GUI requests. The
    // Remote Net link makes another instance's Local Net server this
    // controller's medium (handle kMediumRemoteNet); its address and port
    // are those of the network setup dialog. openRemote: OpenRemoteNet.
    int OpenRemoteNet();
    int OpenAndConnectRemoteNet(int loadSaved);
    int OpenRemoteNetLink(int loadSaved);
    // Stops the link (CloseCom) and closes its socket and terminal.
    void CloseRemoteNet();
    // The Local Net server: its terminal and socket (shown again when they
    // exist), and the listen on the setup dialog's port.
    int OpenLocalNet(int loadSaved);
    int OpenLocalNetServer();
    int StartLocalNetServer();
    int CloseLocalNet();
    MySocket *LocalNetSocket() const { return localNetSocket_.load(); }
    MySocket *RemoteNetSocket() const { return remoteNetSocket_.load(); }
    // The error frame for a client's request (result relayed with 0x40000000).
    void SendLocalNetAnswer(int result, int client, uint8_t slaveByte, uint8_t sequence);
    // Sub-code 0 to the server: it sends its settings back.
    void RequestRemoteComSetup();
    // What the terminals hand over: a client's frame (its reader thread), a
    // client's control request (the terminal's thread: the line to print,
    // empty for none), the server's settings and the connection of the
    // Remote Net link, and a change of either socket's clients.
    void OnLocalClientFrame(int client, const uint8_t *bytes, int n);
    std::string RunLocalRequest(const LocalRequest &request);
    void OnRemoteSettings(const uint8_t *record);
    void OnRemoteConnectionChanged(int state);
    void OnNetClientsChanged(bool local);
    // The reader's side (inside comLock): the answer or failure of a
    // client's request, the slaves' frames every client gets, and the
    // refusals of a Remote Net link whose socket is not connected.
    void OnLocalNetAnswer(int linkResult, uint32_t tag, int slave, const uint8_t *frame, std::size_t size);
    void ForwardToLocalNet(const uint8_t *frame, std::size_t size);
    void AdjustRemoteGate(queue::QueueGate &gate) const;
    // Every frame or link error the Remote Net reader sees: "Network no
    // Ans" when the link turns bad, "Network ok" when it answers again.
    void NoteRemoteTraffic(int linkResult);
    // A request ended with an error the server relayed: the link stays; the
    // slaves' states are asked for again now and then.
    void OnRelayedError();
    // A callback request of `slave` ended on the Remote Net link: with the
    // socket down and nothing of the slave pending any more, the
    // communication is reported stopped.
    void AfterRemoteCallback(int slave);

    // --- parameter files (comhand_params.cpp)
    // Called by the message delivery on the reader thread: builds the path
    // inside the slave's folder and starts the save (flags 0x10000) or load
    // on a worker thread of its own, without waiting for that thread. A
    // refused name or a worker that cannot start gets -1 in the slave's
    // `slon` at once.
    void ParamFileRequest(int slave, uint32_t flags, const char *fileName, int messageCode);
    // The worker's run: the save or the load, then 0 or -1 to `slon`.
    int ParamFileRun(const char *path, int slave, bool save);
    // 0 or the result code of the save or load (see tavi/core/params).
    int ParamFileSave(const char *path, int slave, int *errorCode, int *line, std::string *name);
    int ParamFileLoad(const char *path, int slave, int *errorCode, int *line, std::string *name);
    // Refuses new operations and waits (bounded) until the running ones ended.
    // Runs after the medium is closed, so that their requests end at once.
    void StopParamFiles();
    int ParamFilesRunning() const { return paramFilesRunning_.load(); }
    // A variable of a parameter file by name (named states first, which are
    // refused: their number is no address): 0 with its type code, address
    // word and element step, or the lookup's negative code.
    int LookupParamVar(int slave, const char *name, int *typeCode, uint32_t *address,
                       int *elementStep) const;
    // The address word of a variable of a slave (the service frames that
    // read and write variables carry it); false when unknown.
    bool LookupVariableWord(const char *name, int slave, uint32_t *addressWord) const;

protected:
    // The first step of a parameter-file worker, on its own thread, before
    // it uses the link (tests hold a worker here, as a slowly starting one).
    virtual void ParamWorkerStarting() {}

private:
    // The records of the last check of each slave (versionLock).
    struct VersionResults;
    struct VersionResultsDeleter {
        void operator()(VersionResults *p) const;
    };
    std::unique_ptr<VersionResults, VersionResultsDeleter> versionResults_;
    struct SlaveMessageState;
    struct SlaveMessageStateDeleter {
        void operator()(SlaveMessageState *p) const;
    };
    // Made on first use under comLock; used only under comLock.
    std::unique_ptr<SlaveMessageState, SlaveMessageStateDeleter> slaveMessages_;
    SlaveMessageState *SlaveMessages();
    std::atomic<int32_t> paramFilesRunning_{0};
    std::atomic<bool> paramFilesStopped_{false};

protected:
    friend class ControllerLink;
    // The database; read and used only under databaseLock.
    std::unique_ptr<RvxDatabase> database;

private:
    friend class HistoryPoster;
    static void KeepAliveBody(WorkerControl &control, void *self);
    void KeepAliveThread(WorkerControl &control);
    void SendKeepAliveWord(uint16_t word);
    void RecoverPause();
    bool LoaderPollStep();
    // Tick of the last background probe read of each slave (0: none yet).
    std::atomic<uint32_t> probeTick_[kMaxSlaves] = {};
    procdata::LinkStatistics linkStats_;
    void TellHistoryViewer(WPARAM wParam, LPARAM lParam);
    void CloseHistoryViewer();  // asks the viewer to end (3024); it is never ended by force
    SystemHistoryClock historyClock_;
    std::unique_ptr<HistoryEvents> historyEvents_;
    RecursiveLock viewerLock_;  // viewer_ (a leaf lock)
    ProgramProcess viewer_;

    ProgramProcess programSlots_[kProgramSlots];
    char slotNames_[kProgramSlots][kSlotNameSize] = {};
    void ChooseConfiguration(const char *cnfFolder, const char *cnfFile);
    void LoadSettingsFile();
    void LoadEnvFileList();
    void SaveEnvFileList();
    void RegisterWindowClasses();
    void FillSerialPortListOnce();

    // The link steps of applying settings (comhand_link.cpp).
    void MakeLinkEngine();
    // Stops the link engine within the bounds given. An engine whose reader
    // did not stop in time is never freed under it; with replace (and not
    // while shutting down) a fresh engine over the same rings and handler
    // takes its place, so that the line can open again. False when the
    // reader did not stop.
    bool StopLinkEngine(DWORD respondMs, int polls, bool replace);
    // A settings change with CAN open: the reader sets the new bit rate,
    // bases and flags and empties the rings; the channel stays open.
    void ReopenCanLink();
    // Before the engine stops: nobody reaches its CAN medium any more.
    void DetachCanMedium();
    // After it stopped (or left its reader running): the CAN medium's events
    // and the process's claim on the channel.
    void ForgetCan(bool readerStopped);
    // Starts the engine's reader on an opened medium with the settings: 0,
    // or the system error (shown) when the thread cannot start.
    int StartLinkEngine(std::unique_ptr<medium::Medium> opened, const CommSettings &s);
    // Keep-alive, windows, states and poll steps of a medium just opened.
    void AfterMediumOpened();
    // The CAN medium the engine reads while CAN is open (canLock_).
    mutable RecursiveLock canLock_;
    medium::CanMedium *canMedium_ = nullptr;
    std::unique_ptr<medium::CanEvents> canEvents_;
    bool canClaimed_ = false;   // this controller holds the process's claim on the channel
    // The EtherCAT master while medium 4 is open (ecatLock_), its adapter,
    // its terminal and the named event that marks EtherCAT in use.
    mutable RecursiveLock ecatLock_;
    std::shared_ptr<ecat::EcatMaster> ecatMaster_;
    std::unique_ptr<ecat::PcapAdapter> ecatAdapter_;
    std::shared_ptr<ecat::EtcTerminalSink> ecatTerminal_;
    HANDLE ecatEvent_ = nullptr;
    // After the engine stopped (or left its reader running): the master,
    // its adapter and the named event.
    void CloseEtherCat(bool readerStopped);
    // The slaves the master found, into the EtherCAT slave table.
    void TakeDetectedEcatSlaves(ecat::EcatMaster &master);
    // The reader's thread, after a scan of the bus: compares the slaves
    // that answered with the EtherCAT slave table and asks the GUI thread
    // to reload (code 10) when the set changed.
    void OnEcatScan();
    // Whom the EtherCAT reader's scans tell (cleared when the medium closes).
    struct EcatScanTarget {
        std::mutex lock;
        COMHAND *handler = nullptr;
    };
    std::shared_ptr<EcatScanTarget> ecatScanTarget_;
    void UpdateEthernetTerminal(const CommSettings &s);
    // The Ethernet link (comhand_ethernet.cpp): its terminal and socket,
    // made and destroyed on the thread that runs GUI requests; ethLock_ (a
    // leaf) guards the pointers for the other threads.
    mutable RecursiveLock ethLock_;
    Eternet *ethTerminal_ = nullptr;
    MySocket *ethSocket_ = nullptr;
    struct EthernetOwnerDeleter {
        void operator()(EternetOwner *p) const;
    };
    std::unique_ptr<EternetOwner, EthernetOwnerDeleter> ethOwner_;
    int32_t ethCloseFlag_ = 0;
    // The socket points at the device's service port: no frame goes out.
    // Set under ethSendLock_ (a leaf, never taken with comLock), which
    // every frame holds while it is checked and sent.
    std::atomic<bool> ethAtServicePort_{false};
    RecursiveLock ethSendLock_;
    void StopEthernetFrames();
    // The link's terminal and socket (both null, or both there).
    bool EthernetParts(Eternet **terminal, MySocket **socket) const;
    // Whether the engine's reader stopped before the link closes (else the
    // terminal and socket stay in memory for it).
    bool ethReaderStopped_ = true;
    void FillEthernetLinkState(LinkState &link) const;
    int SendEthernetFrame(const uint8_t *bytes, std::size_t count);
    bool RunServiceCommand(uint8_t command, uint16_t argument, DWORD waitMs);
    void ToggleCommunication();
    void NotifyStatusWindow(UINT message, int code);
    void SendSettingsToClients();
    void ResetMsgIdHistories();
    void WriteMsgRepeat();
    void SendToRemoteServer(const CommSettings &s, bool *sent);
    void AfterReload(int flag);

    mutable RecursiveLock settingsLock_;
    CommSettings settings_;
    CommSettings remoteSettings_;
    std::string settingsFileName_;
    std::string envListFileName_;
    mutable RecursiveLock configLock_;  // cnfDirectory_, cnfFile_, envFileList_
    std::string cnfDirectory_;
    std::string cnfFile_;
    bool haveCnfDirectory_ = false;
    bool haveCnfFile_ = false;
    std::unique_ptr<EnvFileList> envFileList_;
    // The environment file list saves itself when the object goes, unless a
    // Remote Net link was opened since the last medium of its own.
    std::atomic<bool> envListSaving_{true};
    std::atomic<bool> configurationLoaded_{false};
    std::atomic<bool> shutDown_{false};
    // Where the last status window was; the setup windows (local, remote).
    POINT statusPosition_{10, 10};
    std::atomic<HWND> setupWindows_[2] = {};
    std::atomic<HWND> explorerWindow_{nullptr};
    // The links between instances (comhand_net.cpp). The Local Net lock
    // guards localNet_ against CloseLocalNet while a reader forwards.
    void CloseRemoteNetSocket();
    void ConnectNetClient(MySocket *socket);
    void RefreshNetWindows();
    RecursiveLock localNetLock_;
    LocalNet *localNet_ = nullptr;
    std::atomic<MySocket *> localNetSocket_{nullptr};
    // The sequence byte of the message frames this server builds for its
    // clients (RS485: the slaves' messages come from polling, not frames).
    std::atomic<uint8_t> localNetMessageSeq_{0};
    RemoteNet *remoteNet_ = nullptr;
    std::atomic<MySocket *> remoteNetSocket_{nullptr};
    std::atomic<bool> remoteConnected_{false};
    bool remoteLinkGood_ = true;   // reader thread: "Network no Ans" / "Network ok"
};

}  // namespace tavi
