// The EtherCAT medium of the communication handler: the named event that
// marks EtherCAT in use, the master on the adapter of the settings, the
// link engine over it, and the start-up of the slaves.
#include "tavi/core/controller/comhand.h"

#include "tavi/core/medium/ecat/ecat_master.h"
#include "tavi/core/medium/ecat/ecat_medium.h"
#include "tavi/core/medium/ecat/pcap_adapter.h"
#include "tavi/core/msgbox/msgbox.h"

namespace tavi {

namespace {

constexpr const char *kEcatEventName = "dzimewgyb40027WTu2B511";

// The master's lines until the terminal window takes them: dropped.
class SilentEcatTerminal : public ecat::EcatTerminal {
public:
    void Print(uint32_t, const char *, bool) override {}
};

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
    std::unique_ptr<ecat::EcatTerminal> terminal(new SilentEcatTerminal);
    auto master = std::make_shared<ecat::EcatMaster>(*terminal);
    std::unique_ptr<ecat::PcapAdapter> adapter(new ecat::PcapAdapter(*master));
    master->SetFrameIo(adapter.get());
    const CommSettings s = Settings();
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
    if (const int failed = StartLinkEngine(std::make_unique<medium::EcatMedium>(master), s)) {
        CloseEtherCat(true);
        return failed;
    }
    mediumHandle.store(kMediumEtherCatLink);
    // The start-up runs while the reader polls (it pauses the poll); a
    // failed one leaves the master paused with its error flag, and requests
    // to the slaves are refused.
    (void)master->Start();
    OnComStarted();
    return 0;
}

void COMHAND::CloseEtherCat(bool readerStopped)
{
    std::shared_ptr<ecat::EcatMaster> master;
    std::unique_ptr<ecat::PcapAdapter> adapter;
    std::unique_ptr<ecat::EcatTerminal> terminal;
    HANDLE event = nullptr;
    {
        LockGuard guard(ecatLock_);
        master = std::move(ecatMaster_);
        adapter = std::move(ecatAdapter_);
        terminal = std::move(ecatTerminal_);
        event = ecatEvent_;
        ecatEvent_ = nullptr;
    }
    if (!readerStopped) {
        // The reader still runs over the master: it and what it uses stay.
        new std::shared_ptr<ecat::EcatMaster>(std::move(master));
        (void)adapter.release();
        (void)terminal.release();
    } else if (adapter) {
        adapter->CloseAdapter();
    }
    adapter.reset();
    master.reset();
    if (event)
        CloseHandle(event);
}

void COMHAND::AdjustEcatGate(queue::QueueGate &gate, int slave)
{
    LockGuard guard(ecatLock_);
    gate.ecatMaster = ecatMaster_ != nullptr;
    gate.slaveOnEcat = ecatMaster_ && ecatMaster_->IsSlaveAlive(slave);
}

}  // namespace tavi
