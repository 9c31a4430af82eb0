// The EtherCAT medium of the communication handler: the named event that
// marks EtherCAT in use, the master on the adapter of the settings, the
// link engine over it, and the start-up of the slaves.
#include "tavi/core/controller/comhand.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "tavi/core/medium/ecat/ecat_master.h"
#include "tavi/core/medium/ecat/ecat_medium.h"
#include "tavi/core/medium/ecat/pcap_adapter.h"
#include "tavi/core/msgbox/msgbox.h"
#include "tavi/core/text/text.h"
#include "tavi/windows/ecat/etc_win.h"

namespace tavi {

namespace {

constexpr const char *kEcatEventName = "dzimewgyb40027WTu2B511";

}  // namespace

int COMHAND::OpenEtherCAT()
{
    {
        LockGuard guard(ecatLock_);
        if (ecatMaster_)
            return 0;
    }
    // Made and looked up in one step: two processes opening at once cannot
    // both miss each other.
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, kEcatEventName);
    if (event && GetLastError() == ERROR_ALREADY_EXISTS) {
        ShowBox("Another application already work with Ethercat", "Ethercat is bussy",
                MB_OK | MB_ICONERROR | MB_TOPMOST);
        CloseHandle(event);
        OnComStarted();
        return 0;
    }
    FailPendingRequests(153);
    const CommSettings s = Settings();
    // The test terminal is made before the library loads, so that it shows
    // the library's banner or its failure.
    auto terminal = std::make_shared<ecat::EtcTerminalSink>();
    auto master = std::make_shared<ecat::EcatMaster>(*terminal);
    (void)ecat::MakeEtcWin(terminal, master, s.showTerminal != 0);
    std::unique_ptr<ecat::PcapAdapter> adapter(new ecat::PcapAdapter(*master));
    master->SetFrameIo(adapter.get());
    // Without library or adapter the medium still opens: every command of
    // the master reports and sends nothing, requests fail.
    if (adapter->LoadPcap())
        (void)adapter->OpenAdapter(s.ecatAdapter, s.ecatDescription);
    {
        LockGuard guard(ecatLock_);
        ecatEvent_ = event;
        ecatTerminal_ = std::move(terminal);
        ecatAdapter_ = std::move(adapter);
        ecatMaster_ = master;
    }
    // The reader's scans are compared with the slave table; a reader left
    // running after its controller is gone finds nobody to tell.
    auto scanTarget = std::make_shared<EcatScanTarget>();
    scanTarget->handler = this;
    {
        LockGuard guard(ecatLock_);
        ecatScanTarget_ = scanTarget;
    }
    auto ecatMedium = std::make_unique<medium::EcatMedium>(master);
    ecatMedium->SetScanHook([scanTarget] {
        std::lock_guard<std::mutex> g(scanTarget->lock);
        if (scanTarget->handler)
            scanTarget->handler->OnEcatScan();
    });
    if (const int failed = StartLinkEngine(std::move(ecatMedium), s)) {
        CloseEtherCat(true);
        return failed;
    }
    mediumHandle.store(kMediumEtherCatLink);
    // The start-up runs while the reader polls (it pauses the poll); a
    // failed one leaves the master paused with its error flag, and requests
    // to the slaves are refused.
    (void)master->Start();
    // Reloads of the database now take their slave list from this table
    // (and write it as the EtherCAT configuration file).
    {
        LockGuard db(databaseLock);
        for (int n = 0; n < kMaxSlaves; ++n)
            ecatSlaveTable[n] = database ? database->Slave(n) : RvxSlave{};
        ecatTableInUse = true;
    }
    NotifyStatusWindow(kMsgStatusSettings, 0);
    RefreshEnvMenu();
    OnComStarted();
    if (firmWindow.load())
        ReloadDatabase(0);   // the firmware window shows the EtherCAT slave set
    return 0;
}

void COMHAND::OnEcatScan()
{
    if (guiReloadCode.load() != 0 || reloadBusy.load() != 0)
        return;
    std::shared_ptr<ecat::EcatMaster> master = EtherCatMaster();
    if (!master || master->Starting())
        return;
    ecat::EcatSlaveInfo found[kMaxSlaves];
    const int answered = master->ScanResult(found);
    if (answered < 0)
        return;
    bool change = false;
    int boot[kMaxSlaves];   // per slave: -1 untracked, else its boot-mode bit
    std::fill(std::begin(boot), std::end(boot), -1);
    {
        LockGuard db(databaseLock);
        if (!ecatTableInUse)
            return;
        if (master->TestMode() || answered == 0) {
            // The stream carries test bytes, or nothing answers: the table
            // is cleared and the bus scanned more often; the slaves found
            // afterwards make a change.
            for (RvxSlave &e : ecatSlaveTable)
                e = RvxSlave{};
            master->SetScanInterval(100);
            return;
        }
        master->SetScanInterval(500);
        for (int p = 0; p < kMaxSlaves; ++p) {
            RvxSlave &e = ecatSlaveTable[p];
            if (found[p].alive) {
                char name[13] = {}, second[13] = {};
                std::memcpy(name, found[p].names, 12);
                std::memcpy(second, found[p].names + 12, 12);
                if (!e.present || std::strncmp(e.name, name, 12) != 0 || std::strncmp(e.secondName, second, 12) != 0)
                    change = true;
                e.present = 1;
                boot[p] = found[p].InBoot() ? 1 : 0;
            } else {
                if (e.present)
                    change = true;
                e.present = 0;
            }
        }
        if (answered != master->SlaveCount())
            change = true;
    }
    // The status word's boot-mode bit counts like that of an answer (this
    // forgets message ids, under comLock: after the database lock).
    for (int p = 0; p < kMaxSlaves; ++p)
        if (boot[p] >= 0)
            TrackBootMode(p, boot[p] != 0);
    if (change)
        RequestGuiReload(kReloadEtherCatSet);
}

void COMHAND::TakeDetectedEcatSlaves(ecat::EcatMaster &master)
{
    LockGuard db(databaseLock);
    for (int n = 0; n < kMaxSlaves; ++n) {
        RvxSlave entry{};
        if (master.IsSlaveAlive(n)) {
            // The slave's name and second name, 12 characters each, as the
            // slave keeps them; the loader refuses names that are no plain
            // folder names.
            const ecat::EcatSlaveInfo info = master.Info(n);
            char name[13] = {}, second[13] = {};
            std::memcpy(name, info.names, 12);
            std::memcpy(second, info.names + 12, 12);
            CopyText(entry.name, sizeof entry.name, name);
            CopyText(entry.secondName, sizeof entry.secondName, second);
            entry.present = 1;
        }
        ecatSlaveTable[n] = entry;
    }
}

std::shared_ptr<ecat::EcatMaster> COMHAND::EtherCatMaster() const
{
    LockGuard guard(ecatLock_);
    return ecatMaster_;
}

void COMHAND::CloseEtherCat(bool readerStopped)
{
    std::shared_ptr<ecat::EcatMaster> master;
    std::unique_ptr<ecat::PcapAdapter> adapter;
    std::shared_ptr<ecat::EtcTerminalSink> terminal;
    HANDLE event = nullptr;
    std::shared_ptr<EcatScanTarget> scanTarget;
    {
        LockGuard guard(ecatLock_);
        scanTarget = std::move(ecatScanTarget_);
        master = std::move(ecatMaster_);
        adapter = std::move(ecatAdapter_);
        terminal = std::move(ecatTerminal_);
        event = ecatEvent_;
        ecatEvent_ = nullptr;
    }
    const bool hadMaster = master != nullptr;
    if (scanTarget) {
        std::lock_guard<std::mutex> g(scanTarget->lock);
        scanTarget->handler = nullptr;
    }
    if (!readerStopped) {
        // The reader still runs over the master: it and what it uses stay.
        new std::shared_ptr<ecat::EcatMaster>(std::move(master));
        (void)adapter.release();
        new std::shared_ptr<ecat::EtcTerminalSink>(terminal);
    } else if (adapter) {
        adapter->CloseAdapter();
    }
    // The terminal goes with the master; its lines stop with it.
    if (terminal)
        terminal->CloseWindow();
    adapter.reset();
    master.reset();
    if (event)
        CloseHandle(event);
    // The configuration no longer follows the bus.
    if (hadMaster)
        RefreshEnvMenu();
}

void COMHAND::AdjustEcatGate(queue::QueueGate &gate, int slave)
{
    LockGuard guard(ecatLock_);
    gate.ecatMaster = ecatMaster_ != nullptr;
    gate.slaveOnEcat = ecatMaster_ && ecatMaster_->IsSlaveAlive(slave);
}

}  // namespace tavi
