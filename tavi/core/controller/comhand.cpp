/*
 * Builds and tears down one controller, keeps its database in step with the chosen configuration
 * or the EtherCAT bus, and applies new communication settings to the running link. A configuration
 * choice only records folder and file; ReloadDatabase then reads them, builds a new database and
 * swaps it in. configLock_ guards the paths and the recent list, settingsLock_ the settings
 * records and databaseLock the database pointer. Where they nest, comLock comes before
 * databaseLock, and databaseLock before configLock_.
 */
#include "tavi/core/controller/comhand.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <vector>

#include "tavi/core/controller/access_link.h"
#include "tavi/core/controller/db_box_sink.h"
#include "tavi/core/entry/app_state.h"
#include "tavi/core/medium/serial/port_lister.h"
#include "tavi/core/msgbox/msgbox.h"
#include "tavi/core/programs/tool_programs.h"
#include "tavi/core/text/text.h"
#include "tavi/core/util/capture.h"
#include "tavi/core/util/path_util.h"
#include "tavi/core/util/settings.h"
#include "tavi/core/util/window_util.h"
#include "tavi/windows/netlink/local_net.h"
#include "tavi/windows/socket/my_socket.h"

namespace tavi {
namespace {

// Reads up to size bytes of a settings file; -1 when it cannot be opened.
long ReadSettingsFile(const char *name, void *buffer, DWORD size)
{
    HANDLE f = OpenSettingsFile(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return -1;
    DWORD total = 0;
    auto *p = static_cast<uint8_t *>(buffer);
    // ReadFile may deliver less than asked, so it is repeated until the buffer is full or the file
    // ends. A read error also ends the loop, and the bytes read so far count as a short file.
    while (total < size) {
        DWORD n = 0;
        if (!ReadFile(f, p + total, size - total, &n, nullptr) || n == 0)
            break;
        total += n;
    }
    CloseHandle(f);
    return static_cast<long>(total);
}

// Writes a settings file anew; false when it cannot be created or written.
bool WriteSettingsFile(const char *name, const void *data, DWORD size)
{
    HANDLE f = OpenSettingsFile(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return false;
    DWORD n = 0;
    bool ok = WriteFile(f, data, size, &n, nullptr) && n == size;
    // Taken before CloseHandle can change it and set again below, so that the caller's error box
    // shows why the write failed. A short write without an error code is reported as
    // ERROR_WRITE_FAULT.
    DWORD err = GetLastError();
    CloseHandle(f);
    if (!ok)
        SetLastError(err ? err : ERROR_WRITE_FAULT);
    return ok;
}

}  // namespace

COMHAND::COMHAND(const char *settingsFileName, const char *envListFileName, const char *cnfFolder,
                 const char *cnfFile)
    : settings_(DefaultCommSettings()),
      remoteSettings_(DefaultCommSettings()),
      settingsFileName_(settingsFileName ? settingsFileName : kSettingsFileName),
      envListFileName_(envListFileName ? envListFileName : EnvFileList::kFileName),
      envFileList_(new EnvFileList)
{
    InitRecordSessions();
    labelFont = CreateFontA(15, 0, 0, 0, FW_MEDIUM, 0, 0, 0, ANSI_CHARSET, OUT_CHARACTER_PRECIS,
                            CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, "Arial");
    LoadEnvFileList();
    RegisterWindowClasses();
    FillSerialPortListOnce();

    // A missing handle is reported but does not stop construction; the checks that follow still
    // run.
    if (!syncPermits.Valid())
        ShowOsError("Fail to create comsemapore handle", MB_ICONERROR);
    if (!readEvent.Valid() || !timeoutEvent.Valid())
        ShowOsError("Fail to create read event handle", MB_ICONERROR);
    if (!writeEvent.Valid())
        ShowOsError("Fail to create write event handle", MB_ICONERROR);

    {
        unsigned char bytes[kHistoryParamsFileSize];
        long n = ReadSettingsFile(kHistoryParamsFileName, bytes, sizeof bytes);
        // A missing file returns -1, which is passed on as zero bytes, so the parser also settles
        // the parameters when there is no file.
        ParseHistoryParams(bytes, n > 0 ? static_cast<std::size_t>(n) : 0, history.Params());
    }
    requestQueue.reset(new queue::RequestQueue);
    MakeLinkEngine();
    accessLink.reset(new ControllerLink(*this));
    for (int n = 0; n < kMaxSlaves; ++n)
        versionErrorMask[n] = 0x55555;
    // The settings come before the database, because ReloadDatabase asks them for the medium.
    LoadSettingsFile();

    ChooseConfiguration(cnfFolder, cnfFile);
    ReloadDatabase(0);
    bool haveDatabase;
    {
        LockGuard db(databaseLock);
        haveDatabase = database != nullptr;
        // Only a folder named by the caller is added to the recent list; a configuration taken
        // from that list is in it already. The path text comes from the database that was built,
        // not from the arguments.
        if (haveDatabase && cnfFolder != nullptr && *cnfFolder != '\0') {
            char path[kCnfTextSize];
            database->DescribeConfiguration(path, sizeof path, false);
            LockGuard cfg(configLock_);
            envFileList_->Add(path);
        }
    }
    ResetMsgIdHistories();
    // The pointer is null only when the database object could not be allocated. Files that fail to
    // load leave an object in place and are reported by ReloadDatabase instead.
    if (!haveDatabase) {
        Beep(MB_ICONERROR);
        ShowBox("Fail to create RVX data base object", "RVX: Fatal error", MB_TOPMOST | MB_TASKMODAL | MB_ICONERROR);
    }
}

COMHAND::~COMHAND()
{
    // The threads are stopped before the database is freed, since they may still be using it.
    Shutdown();
    if (envListSaving_.load())
        SaveEnvFileList();
    {
        LockGuard db(databaseLock);
        database.reset();
    }
    if (labelFont)
        DeleteObject(labelFont);
}

void COMHAND::Shutdown()
{
    // exchange returns the earlier value, so the first call does the work and later ones, such as
    // the destructor's after an explicit Shutdown, return at once.
    if (shutDown_.exchange(true))
        return;
    StopThreads();
    CloseCom();
    StopParamFiles();
    StopHistoryRecorder();
    // The outside programs are asked to end, each waited for within bounds
    // and never ended by force: the editors and the compiler (shared by all
    // controllers), the history viewer and the program slots.
    StopEditors();
    StopCompiler();
    CloseHistoryViewer();
    for (int slot = 0; slot < kProgramSlots; ++slot)
        StopProgramSlot(slot);
}

void COMHAND::StopThreads()
{
    // Bounded waits, no boxes: this also runs at unload under the loader lock.
    WorkerThread::StopTexts quiet = {nullptr, nullptr, nullptr};
    for (int s = 0; s < kRecordSessions; ++s)
        StopRecordThread(s, false);
    keepAliveThread.Stop(quiet, 2000, 20, 50);
    // The medium's reader thread: stopped within bounds, its waiters ended.
    DetachCanMedium();
    // The stop has a time limit and may fail, so its outcome is handed to the CAN and EtherCAT
    // clean-up, which have to know whether the reader may still be running.
    const bool readerStopped = StopLinkEngine(2000, 100, false);
    ForgetCan(readerStopped);
    CloseEtherCat(readerStopped);
    // The link sockets' readers and the Local Net server's outbox: a
    // controller left alive at unload keeps its windows, but none of its
    // threads may run the library's code once it is unmapped.
    {
        LockGuard g(localNetLock_);
        if (localNet_)
            localNet_->StopOutbox();
    }
    Eternet *ethTerminal = nullptr;
    MySocket *ethSocket = nullptr;
    EthernetParts(&ethTerminal, &ethSocket);
    for (MySocket *s : {localNetSocket_.load(), remoteNetSocket_.load(), ethSocket})
        if (s)
            s->StopReaderQuietly();
}

void COMHAND::OnGuiReload(bool mayRunSlowReload)
{
    int code = guiReloadCode.load();
    if (code == kReloadEtherCatSet) {
        if (!mayRunSlowReload)
            return;  // stays 10 for a later reload
        // The code is cleared after this call, not before: ReloadDatabase tests guiReloadCode
        // itself and restarts the EtherCAT master only while the code is still set.
        ReloadDatabase(1);
        RequestStates(0, kMaxSlaves - 1);
        guiReloadCode.store(0);
        return;
    }
    if (code == kReloadDatabase) {
        // Cleared before the reload here, so that a request arriving while the files are read
        // stays set and leads to another reload.
        guiReloadCode.store(0);
        ReloadDatabase(1);
    } else if (code == 6 || code == 8) {
        guiReloadCode.store(0);
    }
}

// The name is copied while the lock is held, because its text belongs to a database that a reload
// may free. When the result is false, out is left unchanged.
bool COMHAND::SlaveName(int slave, char *out, std::size_t size) const
{
    if (out == nullptr || size == 0 || slave < 0 || slave >= kMaxSlaves)
        return false;
    LockGuard db(databaseLock);
    if (!database || !database->HasName(slave))
        return false;
    CopyText(out, size, database->Slave(slave).name);
    return true;
}

void COMHAND::ChooseConfiguration(const char *cnfFolder, const char *cnfFile)
{
    LockGuard cfg(configLock_);
    if (cnfFolder != nullptr && *cnfFolder != '\0') {
        cnfDirectory_ = cnfFolder;
        haveCnfDirectory_ = true;
        haveCnfFile_ = cnfFile != nullptr;
        cnfFile_ = cnfFile ? cnfFile : "";
    } else if (envFileList_->HasCurrent()) {
        cnfDirectory_ = envFileList_->Folder();
        haveCnfDirectory_ = true;
        const char *file = (cnfFile != nullptr && *cnfFile != '\0') ? cnfFile : envFileList_->File();
        cnfFile_ = file;
        haveCnfFile_ = true;
    } else {
        cnfDirectory_.clear();
        cnfFile_.clear();
        haveCnfDirectory_ = false;
        haveCnfFile_ = false;
    }
}

// Returns the number of load errors, so 0 means a load without complaints. The caller must not
// hold databaseLock, as comLock is taken before it here. With flag 1 the states of the slaves are
// requested as well.
int COMHAND::ReloadDatabase(int flag)
{
    std::string folder;
    std::string file;
    {
        LockGuard cfg(configLock_);
        folder = cnfDirectory_;
        file = cnfFile_;
        if (!haveCnfFile_)
            file.clear();
    }
    // With the bus table in use the file name is fixed, whatever was chosen; the chosen folder
    // still applies.
    if (Settings().medium == kMediumEtherCat && ecatTableInUse)
        file = kEtherCatCnfFile;
    if (guiReloadCode.load() == kReloadEtherCatSet) {
        {
            LockGuard com(comLock);
            // Requests made for the old slave set are ended with 17 before the master restarts.
            FailPendingRequests(17);
        }
        // The slave set on the bus changed: the master starts again (without
        // comLock, which the requests it ends need) and its slaves become
        // the database's.
        if (std::shared_ptr<ecat::EcatMaster> master = EtherCatMaster()) {
            reloadBusy.store(1);
            (void)master->Start();
            {
                LockGuard com(comLock);
                TakeDetectedEcatSlaves(*master);
            }
            reloadBusy.store(0);
        }
    }

    // The new database is built without holding a lock (it reads files),
    // then swapped in under comLock and databaseLock, so that no request is
    // queued while the database changes.
    char fallback[kSettingSize] = {};
    ReadSetting("Environment", "RVX_DB", fallback);
    std::unique_ptr<RvxDatabase> built(new (std::nothrow) RvxDatabase);
    std::vector<DbLoadError> errors;
    bool cnfOk = false;
    if (built) {
        // A copy: the EtherCAT reader marks the table's entries meanwhile.
        RvxSlave ecatCopy[kMaxSlaves];
        bool useEcat;
        {
            LockGuard db(databaseLock);
            // The flag is read under the same lock as the table is copied, so the two belong
            // together even if the settings are changed meanwhile.
            useEcat = Settings().medium == kMediumEtherCat && ecatTableInUse;
            std::copy(std::begin(ecatSlaveTable), std::end(ecatSlaveTable), std::begin(ecatCopy));
        }
        const RvxSlave *ecat = useEcat ? ecatCopy : nullptr;
        // Empty texts are passed as nullptr, so Build sees a folder, file or fallback that is not
        // set in one form only.
        built->Build(folder.empty() ? nullptr : folder.c_str(), file.empty() ? nullptr : file.c_str(), ecat,
                     fallback[0] ? fallback : nullptr);
        errors = built->LoadErrors();
        // Only an error of the Configuration kind marks the configuration as not loaded; others
        // are still counted and reported. If the allocation failed, cnfOk keeps its starting value
        // of false.
        cnfOk = true;
        for (const DbLoadError &e : errors)
            if (e.kind == DbErrorKind::Configuration)
                cnfOk = false;
    }
    {
        LockGuard com(comLock);
        restartCounter = 0;
        // Declared outside the inner block, so the old database is freed after databaseLock is
        // released and readers do not wait for its destruction.
        std::unique_ptr<RvxDatabase> old;
        {
            LockGuard db(databaseLock);
            old = std::move(database);
            database = std::move(built);
        }
        configurationLoaded_.store(cnfOk && database != nullptr);
        if (flag == 1)
            RequestStates(0, kMaxSlaves - 1);
        // old is freed here, still under comLock, after no reader can reach it
    }
    NotifyStatusWindow(kMsgStatusReload, kReloadDatabase);
    ReadPrintIdSizes();
    AfterReload(flag);
    ReportDatabaseErrors(errors);
    return static_cast<int>(errors.size());
}

void COMHAND::LoadCnfFile(const char *path)
{
    if (path == nullptr || *path == '\0')
        return;
    {
        LockGuard cfg(configLock_);
        // Add also makes the path the current entry, from which folder and file are read back. If
        // it refuses the path, the configuration in use stays as it was.
        if (!envFileList_->Add(path))
            return;
        cnfDirectory_ = envFileList_->Folder();
        cnfFile_ = envFileList_->File();
        haveCnfDirectory_ = true;
        haveCnfFile_ = true;
    }
    // Called after configLock_ is released: the reload takes databaseLock, and the constructor
    // takes these two locks in the opposite order, so holding both here could deadlock.
    ReloadDatabase(0);
    RequestGuiReload(kReloadDatabase);
}

void COMHAND::FillEnvMenu(HMENU menu)
{
    if (!menu)
        return;
    std::vector<EnvMenuItem> items;
    {
        LockGuard cfg(configLock_);
        items = envFileList_->MenuItems(EtherCatMaster() != nullptr);
    }
    // The items move up after each deletion, so position 0 is always the next one. If a deletion
    // fails the count no longer falls, and without the break the loop would not end.
    while (GetMenuItemCount(menu) > 0)
        if (!DeleteMenu(menu, 0, MF_BYPOSITION))
            break;
    for (const EnvMenuItem &item : items) {
        if (item.id == 0) {
            AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
            continue;
        }
        const UINT flags = MF_STRING | (item.checked ? MF_CHECKED : 0) | (item.grayed ? MF_GRAYED : 0);
        AppendMenuA(menu, flags, UINT_PTR(item.id), item.text.c_str());
    }
}

void COMHAND::RefreshEnvMenu()
{
    // The menu belongs to the status window's thread.
    if (const HWND window = statusWindow.load())
        PostMessageA(window, EnvMenuMessage(), 0, 0);
}

// True means that the id belongs to this menu, even if the action was cancelled or skipped because
// an EtherCAT master exists. False leaves the command to the caller.
bool COMHAND::RunEnvCommand(UINT id)
{
    int entry = -1;
    std::string path;
    EnvMenuAction action;
    {
        LockGuard cfg(configLock_);
        action = envFileList_->ActionOf(id, &entry);
        // Copied under the lock, since LoadCnfFile changes the list and runs after the lock is
        // released.
        if (action == EnvMenuAction::RecentPath)
            path = envFileList_->Entry(entry);
    }
    const bool etherCat = EtherCatMaster() != nullptr;   // the configuration follows the bus then
    switch (action) {
    case EnvMenuAction::None: return false;
    case EnvMenuAction::DefaultFromRegistry: {
        char folder[kSettingSize];
        // Each step must succeed before the next. The backslash comes first because the registry
        // folder may lack one, and C:\cfg would otherwise run into the file name.
        if (!etherCat && ReadSetting("Environment", "RVX_DB", folder) == 1 && AddBackslash(folder, sizeof folder) &&
            AppendText(folder, sizeof folder, kDefaultCnfFile))
            LoadCnfFile(folder);
        return true;
    }
    case EnvMenuAction::Browse: {
        char chosen[kProgramNameSize] = {};
        if (!etherCat && ChooseProgramFile("Configuration file (*.rvx) | *.rvx||", "rvx", chosen) && chosen[0])
            LoadCnfFile(chosen);
        return true;
    }
    case EnvMenuAction::RecentPath:
        if (!etherCat)
            LoadCnfFile(path.c_str());
        return true;
    case EnvMenuAction::SaveAll: SaveEnvFileList(); return true;
    case EnvMenuAction::LoadAll: {
        // LoadEnvFileList takes configLock_ again on the same thread, so this lock has to be
        // recursive.
        LockGuard cfg(configLock_);
        LoadEnvFileList();
        return true;
    }
    case EnvMenuAction::ClearList:
        if (!etherCat) {
            LockGuard cfg(configLock_);
            envFileList_->ClearOthers();
        }
        return true;
    }
    return false;
}

// No sizes are passed: both buffers must hold kFolderSize characters. Without a database both come
// back as empty strings.
void COMHAND::DatabaseNames(char *folder, char *cnfFile) const
{
    folder[0] = cnfFile[0] = '\0';
    LockGuard db(databaseLock);
    if (database) {
        CopyText(folder, kFolderSize, database->Folder());
        database->GetCnfFileName(cnfFile, kFolderSize);
    }
}

void COMHAND::GetCnfFileName(char *out, std::size_t size) const { GetCnfText(out, size, false); }

void COMHAND::GetCnfText(char *out, std::size_t size, bool withSlaves) const
{
    if (out == nullptr || size == 0)
        return;
    out[0] = '\0';
    LockGuard db(databaseLock);
    if (database)
        database->DescribeConfiguration(out, size, withSlaves);
}

// Returns a copy, so the fields of one record fit together, but two calls may see different
// settings. A method that compares fields should keep one copy.
CommSettings COMHAND::Settings() const
{
    LockGuard guard(settingsLock_);
    return settings_;
}

void COMHAND::SetComSettings(CommSettings record)
{
    SanitizeCommSettings(record);
    LockGuard guard(settingsLock_);
    settings_ = record;
}

bool COMHAND::SaveComSettings(const CommSettings &record)
{
    // The record is written as it lies in memory and LoadSettingsFile reads the same number of
    // bytes, so the layout of CommSettings is the file format.
    if (WriteSettingsFile(settingsFileName_.c_str(), &record, sizeof record))
        return true;
    char caption[400];
    std::snprintf(caption, sizeof caption, "Fail to open file '%s' to save com setup", settingsFileName_.c_str());
    ShowOsError(caption, MB_ICONERROR);
    return false;
}

void COMHAND::LoadSettingsFile()
{
    uint8_t bytes[sizeof(CommSettings)];
    long n = ReadSettingsFile(settingsFileName_.c_str(), bytes, sizeof bytes);
    // A missing file gives the defaults with the values every start takes
    // (communication on, local sending allowed), as a short file does.
    CommSettings s = CommSettingsFromBytes(bytes, n > 0 ? static_cast<std::size_t>(n) : 0);
    LockGuard guard(settingsLock_);
    settings_ = s;
    remoteSettings_ = s;
}

void COMHAND::LoadEnvFileList()
{
    std::vector<uint8_t> bytes(EnvFileList::kRecordSize);
    long n = ReadSettingsFile(envListFileName_.c_str(), bytes.data(), static_cast<DWORD>(bytes.size()));
    if (n < 0)
        return;  // no file: the list stays empty
    LockGuard cfg(configLock_);
    envFileList_->FromBytes(bytes.data(), static_cast<std::size_t>(n));
}

void COMHAND::SaveEnvFileList()
{
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[EnvFileList::kRecordSize]);
    if (!bytes)
        return;
    {
        // The lock covers only the conversion to bytes; the slower file write works on the private
        // buffer.
        LockGuard cfg(configLock_);
        envFileList_->ToBytes(*reinterpret_cast<uint8_t(*)[EnvFileList::kRecordSize]>(bytes.get()));
    }
    WriteSettingsFile(envListFileName_.c_str(), bytes.get(), static_cast<DWORD>(EnvFileList::kRecordSize));
}

void COMHAND::FillSerialPortListOnce()
{
    // The process-wide port list is filled by the first controller that finds
    // it empty; a failure leaves it empty and construction goes on.
    try {
        if (medium::SerialPortsSnapshot().empty())
            medium::RefreshSerialPorts();
    } catch (const std::exception &e) {
        Beep(MB_ICONERROR);
        ShowBox(e.what(), "Error", MB_TOPMOST | MB_OK);
    }
}

void COMHAND::RegisterWindowClasses()
{
    struct ClassDef {
        const char *name;
        bool system;    // system colour 4, else a solid brush
        COLORREF colour;
        LPCSTR cursor;
    };
    static const ClassDef kClasses[] = {
        {"tersocwin", false, 0x0296F5F5, IDC_IBEAM},    {"tersoclwin", false, 0x02F5F596, IDC_IBEAM},
        {"dlgsocwin", true, 4, nullptr},                {"bootdialog", false, 0xEAE6E4, IDC_ARROW},
        {"tersocetrwin", false, 0xFFE6FF, IDC_IBEAM},   {"ethrcatwin", false, 0xCDC8EB, IDC_IBEAM},
        {"firmclassname", false, 0xEBEBEB, IDC_IBEAM},
    };
    const UINT style = CS_GLOBALCLASS | CS_CLASSDC | CS_DBLCLKS;
    // Held over the check and the registration, so that two controllers built at the same time do
    // not both find a class missing.
    LockGuard reg(RegistrationLock());
    for (const ClassDef &c : kClasses) {
        WNDCLASSA probe;
        if (GetClassInfoA(LibraryInstance(), c.name, &probe))
            continue;  // a class already registered stays as it is
        WNDCLASSA cls = {};
        cls.hInstance = LibraryInstance();
        // Static because a registered class goes on using its brush after this call. Each class
        // has the slot of its table index: bootdialog, the fourth entry, uses brushes[3].
        static HBRUSH brushes[sizeof kClasses / sizeof kClasses[0]];
        HBRUSH *brush = &brushes[&c - kClasses];
        ClassBackground bg = c.system ? ClassBackground::System(static_cast<int>(c.colour))
                                      : ClassBackground::Solid(c.colour, brush);
        if (std::strcmp(c.name, "dlgsocwin") == 0)
            RegisterWindowClass(cls, bg, c.name, DefWindowProcA, 0, 0, style);
        else
            RegisterSystemWindowClass(cls, bg, c.name, DefWindowProcA, IDI_APPLICATION, c.cursor, style);
    }
}

// Mode 1 only sends the record to the remote server and returns 0 if it was sent, else 1; nothing
// changes here. Mode -1 applies the record without saving it, and other modes save it first. A
// failed save shows its box but does not stop the new settings from being applied.
int COMHAND::ApplyComSetup(CommSettings record, int mode)
{
    SanitizeCommSettings(record);
    if (mode == 1) {
        bool sent = false;
        SendToRemoteServer(record, &sent);
        return sent ? 0 : 1;
    }
    if (mode != -1)
        SaveComSettings(record);

    CommSettings old = Settings();
    SettingsChange change = DecideSettingsChange(old, record, CurrentLinkState());
    // Closed while settings_ still holds the record the link was running with; the new one is
    // stored afterwards.
    if (change.reopen)
        CloseCom();
    int32_t oldComOn = old.comOn;
    {
        LockGuard guard(settingsLock_);
        settings_ = record;
    }
    if (change.leaveEtherCat) {
        {
            LockGuard db(databaseLock);
            if (ecatTableInUse) {
                // Starts at 1, so the entry of slave 0 is kept. The flag below is cleared under
                // the same lock, and the reload that follows then goes back to the chosen
                // configuration file.
                for (int n = 1; n < kMaxSlaves; ++n)
                    ecatSlaveTable[n] = RvxSlave{};
            }
            ecatTableInUse = false;
        }
        ReloadDatabase(0);
        RequestGuiReload(kReloadDatabase);
    }
    if (change.canRestart) {
        OnComStopped();
        ReopenCanLink();
    }
    if (!change.reopen && change.terminalUpdate)
        UpdateEthernetTerminal(record);

    // Allowed for the time being, so that opening the link and requesting states can send; it is
    // taken back below when the record forbids local sending.
    localSendAllowed.store(1);
    if (change.reopen) {
        OpenCom();
    } else if (!change.canRestart) {
        if (record.comOn)
            RequestStates(0, kMaxSlaves - 1);
        else
            OnComStopped();
    }
    if (record.localSending) {
        pollingResumed.store(1);
        ResumePolling();
    } else {
        PausePolling();
        localSendAllowed.store(0);
        NotifyLoaderWindows();
        // RS-485 goes on polling even with local sending switched off; localSendAllowed remains 0
        // in that case.
        if (record.medium == kMediumRs485) {
            pollingResumed.store(1);
            ResumePolling();
        }
    }
    // The new value is already stored, so the old one is put back for ToggleCommunication to
    // switch from. Going from 0 to 1, the field holds 1, is set back to 0 and is then toggled.
    if (record.comOn != oldComOn) {
        {
            LockGuard guard(settingsLock_);
            settings_.comOn = oldComOn;
        }
        ToggleCommunication();
        if (!Settings().comOn) {
            PausePolling();
            NotifyLoaderWindows();
        }
    }
    {
        LockGuard com(comLock);
        // Done after the toggle, so the engine gets the final settings. pcuByte is not taken from
        // the settings record and is added separately.
        link::LinkConfig config = link::LinkConfigFrom(Settings());
        config.pcuByte = pcuByte;
        linkEngine->Configure(config);
    }
    NotifyStatusWindow(kMsgStatusSettings, 0);
    SendSettingsToClients();
    {
        LockGuard com(comLock);
        ResetMsgIdHistories();
    }
    if (!CurrentLinkState().ethernetSocketExists)
        WriteMsgRepeat();
    return 0;
}

// 157 needs an Ethernet socket that exists but is not connected; a controller without such a
// socket gives 0.
int COMHAND::LinkCheck() const
{
    LinkState link = CurrentLinkState();
    return (link.ethernetSocketExists && !link.ethernetConnected) ? 157 : 0;
}

}  // namespace tavi
