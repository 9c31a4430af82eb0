/*
 * Goes through the slaves from firstSlave down to lastSlave and loads the programs whose versions
 * differ. Run repeats Step: step_ 0 examines a slave, and steps 1 to 4 each serve one row of the
 * table. bootState_ is 0 when loading may start, 1 when boot mode has still to be requested and 2
 * while waiting for it. Errors are counted for the run and for the current slave; the second count
 * decides whether the slave goes back to normal mode. TestCompileNeed is separate and learns a
 * compilation's outcome from a result file.
 */
#include "tavi/tools/loader/auto_load.h"

#include <cstdio>
#include <cstring>

#include "tavi/core/util/text_util.h"
#include "tavi/tools/loader/program_kinds.h"
#include "tavi/tools/loader/version_check.h"

namespace tavi::loader {

// The order is the load order, and the index also selects the row's loadBox entry and is passed to
// LoadKind, so rows cannot be moved on their own.
const AutoLoadRow kAutoLoadRows[kAutoLoadRowCount] = {
    {0x004, kKindMdp, "edb", "load MDP"},
    {0x010, kKindVexa, "vexa", "load Vexa"},
    {0x100, kKindAlCore, "etf", "load AL_Core"},
    {0x200, kKindAlAppl, "etf", "load AL_Appl"},
};

namespace {

const char *KindName(int kind)
{
    const ProgramKind *k = FindProgramKind(0, kind);
    return k ? k->kindName : "";
}

}  // namespace

void AutoLoadRun::Report(int code, long number, const std::string &text)
{
    struct Line { const char *format; int column; uint32_t colour; bool newLine; };
    Line l{nullptr, 0, kReportBlack, true};
    switch (code) {
    case 0: l = {"%d: %s", 0, kReportBlack, true}; break;
    case 1: l = {"Slave %d, %s not respound", 0, kReportRed, true}; break;
    case 4: l = {"Start loading %s ...", 2, kReportBlue, true}; break;
    case 5: l = {"%s Not loaded", 2, kReportDarkRed, true}; break;
    // Codes 6, 14 and 15 start no new line: the outcome lands in column 30 beside the "Start
    // loading" text.
    case 6: l = {"Fail", 30, kReportRed, false}; break;
    case 7: l = {"loaded ended with %ld errors", 2, kReportRed, true}; break;
    case 8: l = {"No program was loaded", 0, kReportGreen, true}; break;
    case 9: l = {"%ld programs were loaded successfully", 0, kReportGreen, true}; break;
    case 10: l = {"Time out waiting to boot mode", 0, kReportRed, true}; break;
    case 14: l = {"Ok", 30, kReportBlue, false}; break;
    case 15: l = {"Canceled", 30, kReportDarkRed, false}; break;
    default: return;
    }
    std::string line;
    // The codes are grouped by the arguments their formats take; a new format must join the group
    // that matches, with %d given an int and %ld a long.
    if (code == 0 || code == 1)
        line = FormatString(l.format, int(number), text.c_str());
    else if (code == 4 || code == 5)
        line = FormatString(l.format, text.c_str());
    else if (code == 7 || code == 9)
        line = FormatString(l.format, number);
    else
        line = l.format;
    host_.Print(l.column, l.colour, l.newLine, line);
}

long AutoLoadRun::Run(bool confirm, bool unattended)
{
    // Declining returns before any counter or the screen is touched.
    if (confirm && !unattended && !host_.AskStart())
        return 0;
    unattended_ = unattended;
    slave_ = firstSlave;
    step_ = 0;
    bootState_ = 0;
    errors_ = slaveErrors_ = loaded_ = 0;
    host_.ClearScreen();
    running_ = true;
    host_.PausePolling();
    while (running_) {
        // A stop is noticed only between steps, so a load in progress finishes first.
        if (host_.StopRequested()) {
            Stop();
            host_.OnStop();
            host_.Print(0, kReportRed, true, "User stop");
            break;
        }
        Step();
    }
    host_.ResumePolling();
    unattended_ = false;
    return errors_;
}

void AutoLoadRun::Stop()
{
    running_ = false;
}

void AutoLoadRun::Step()
{
    if (step_ == 0) {
        Examine();
        return;
    }
    ServeRow(step_ - 1);
}

void AutoLoadRun::Examine()
{
    const int s = slave_;
    std::string name;
    // A slave without a name is passed over without a report.
    if (!host_.SlaveName(s, &name)) {
        NextSlave();
        return;
    }
    host_.ShowSlave(s, "");
    if (compileTest)
        host_.TestCompileNeed(s);
    const int r = host_.VerifySlaveVersions(s);
    Report(0, s, name);
    if (r == kVersionsNoAnswer) {
        Report(1, s, name);
        ++errors_;
        ++slaveErrors_;
    } else if (r == kVersionsDiffer) {
        host_.ShowSlave(s, "");
        slaveErrors_ = 0;
        step_ = 1;
        // A probe result of -1 means the slave is in boot mode already, so its rows can load at
        // once. Otherwise the request waits until a row needs it.
        if (host_.ProbeBootMode(s) == -1) {
            host_.TakeBootMode(s);
            bootState_ = 0;
        } else {
            bootState_ = 1;
        }
        return;
    }
    NextSlave();
}

void AutoLoadRun::ServeRow(int row)
{
    const int s = slave_;
    if (bootState_ == 1) {
        // This call only asks whether the row needs loading, so a slave with nothing to load is
        // never sent to boot mode.
        if (LoadOne(row, true) == 0) {
            AfterRows();
            return;
        }
        host_.RequestBootMode(s);
        host_.Print(2, kReportBootWait, true, "Go to boot mode");
        if (s == 0 && host_.CoreType(s) == 0) {
            host_.Sleep(800);
            host_.SendResyncFrame(0);
        }
        // The first probe follows in this same step.
        bootState_ = 2;
        bootWaitStart_ = host_.NowMs();
        bootTries_ = 0;
    }
    if (bootState_ == 2) {
        // Each slave gets its own bound in time; failed probes while it
        // reboots only mean it is not there yet.
        if (host_.ProbeBootMode(s) == -1) {
            host_.TakeBootMode(s);
            // step_ is unchanged, so the next Step loads the row that asked for boot mode.
            bootState_ = 0;
            host_.Sleep(50);
            return;
        }
        ++bootTries_;
        // Running out of time ends the whole run, not just this slave, and skips the summary that
        // NextSlave prints.
        if (host_.NowMs() - bootWaitStart_ >= uint64_t(bootWaitMs)) {
            ++errors_;
            ++slaveErrors_;
            Report(10);
            Stop();
            host_.OnStop();
            return;
        }
        if (bootTries_ >= 2)
            host_.Print(2, kReportBootWait, false,
                        FormatString("Go to boot mode, try %ld ( Press Esc to abort)", bootTries_));
        // Each probe is a step of its own, which lets Run check for a user stop between tries.
        host_.Sleep(bootProbePauseMs);
        return;
    }
    LoadOne(row, false);
    AfterRows();
}

void AutoLoadRun::AfterRows()
{
    ++step_;
    // Four rows use steps 1 to 4, so reaching 5 means the slave is finished. This limit must
    // follow kAutoLoadRowCount.
    if (step_ < 5)
        return;
    const int s = slave_;
    // After any error the slave is left in boot mode.
    if (slaveErrors_ == 0 && host_.InBootMode(s)) {
        host_.ReturnToNormal(s);
        host_.Print(2, kReportNormal, true, "Go back to normal mode");
    }
    NextSlave();
}

void AutoLoadRun::NextSlave()
{
    // With firstSlave 3 and lastSlave 1 the order is 3, 2, 1; reaching 0 ends the run and prints
    // one summary.
    slave_ -= 1;
    step_ = 0;
    bootState_ = 0;
    slaveErrors_ = 0;
    if (slave_ >= lastSlave)
        return;
    Stop();
    host_.OnStop();
    // Errors come first: two loads and one error report only the error count.
    if (errors_)
        Report(7, errors_);
    else if (loaded_)
        Report(9, loaded_);
    else
        Report(8);
    host_.RequestGuiReload();
}

// Returns 0 when the row needs no load or its box is off, 1 when checkOnly finds a load is due,
// and 2 after an attempt, whether it succeeded or not.
int AutoLoadRun::LoadOne(int row, bool checkOnly)
{
    if (row < 0 || row >= kAutoLoadRowCount)
        return 0;
    const AutoLoadRow &r = kAutoLoadRows[row];
    if ((host_.VersionDiff(slave_) & r.diffBit) == 0)
        return 0;
    if (!loadBox[row]) {
        Report(5, 0, KindName(r.kind));
        return 0;
    }
    if (checkOnly)
        return 1;
    Report(4, 0, KindName(r.kind));
    const int result = host_.LoadKind(slave_, row, confirmLoads && !unattended_);
    if (result == 1) {
        ++loaded_;
        Report(14);
    } else if (result == -1) {
        Report(15);
    } else {
        ++errors_;
        ++slaveErrors_;
        Report(6);
        host_.CopyFailLines();
    }
    return 2;
}

void ParseCompileResult(const char *text, long *need, long *result)
{
    char head[50] = {};
    if (text)
        std::strncpy(head, text, sizeof head - 1);
    *need = 0;
    *result = -3;
    // Numbers that cannot be read keep their defaults: "1 0" gives need 1 and result 0, while "1"
    // alone leaves result at -3.
    std::sscanf(head, "%ld %ld", need, result);
}

int TestCompileNeed(CompileNeedHost &host, ReportScreen &screen, int slave, const std::string &name, long mode)
{
    std::string folder;
    const bool haveFolder = host.SlaveFolder(slave, &folder);
    const std::string path = folder + kCompileResultFile;
    // The old result must go before compiling, or the wait below could pick it up as the new one.
    if (haveFolder)
        std::remove(path.c_str());
    const int r = host.CompileMainProgram(slave, mode);
    // A negative answer ends the test with no message.
    if (r < 0)
        return 0;
    screen.Print(0, kReportBlack, true, FormatString("%s: Test if Vexa need complilation", name.c_str()));
    if (r != 0 || !haveFolder) {
        screen.Print(0, kReportRed, true, "Fail to detect main Vexa file");
        return -2;
    }
    constexpr int kLooks = 50;
    constexpr int kLookPauseMs = 100;
    std::FILE *f = nullptr;
    // Up to 50 looks with 100 ms pauses give the file about 5 seconds to appear.
    for (int look = 0; look < kLooks && f == nullptr; ++look) {
        f = std::fopen(path.c_str(), "rb");
        if (f == nullptr)
            host.Sleep(kLookPauseMs);
    }
    if (f == nullptr) {
        screen.Print(0, kReportRed, true, "Time out wait to Vexa compilation");
        return -1;
    }
    char text[50] = {};
    // One byte is held back for the terminator, so at most 49 are read.
    const std::size_t got = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[got] = '\0';
    long need = 0, result = -3;
    ParseCompileResult(text, &need, &result);
    if (need == 0)
        screen.Print(2, kReportBlack, true, "No need Vexa compilation");
    else if (result == 0)
        screen.Print(2, kReportBlue, true, "Need Vexa compilation, ended successfully");
    else
        screen.Print(2, kReportRed, true, "Need Vexa compilation, Fail");
    return int(result);
}

}  // namespace tavi::loader
