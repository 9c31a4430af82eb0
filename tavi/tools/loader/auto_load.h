// The automatic loading run: the slaves from a first number down to a last
// one, each version-checked against its configuration folder; every program
// that differs (main program, program-language image, FPGA core and
// application images) is loaded in boot mode, and a slave whose loads all
// succeeded goes back to normal mode. The run reports line by line into a
// text screen. It is free of the window: the automatic loading window (and
// the tests) give it the controller, the loads and the screen.
#pragma once
#include <cstdint>
#include <string>

namespace tavi::loader {

constexpr int kAutoLoadRowCount = 4;

// The rows a slave is served in, by the version difference bit of its file.
struct AutoLoadRow {
    uint32_t diffBit;
    int kind;
    const char *extension;
    const char *boxName;
};
extern const AutoLoadRow kAutoLoadRows[kAutoLoadRowCount];

// Colours of the report lines (COLORREF).
constexpr uint32_t kReportBlack = 0;
constexpr uint32_t kReportRed = 0x0000FF;
constexpr uint32_t kReportBlue = 0xFA0000;
constexpr uint32_t kReportDarkRed = 100;
constexpr uint32_t kReportGreen = 0x9600;
constexpr uint32_t kReportBootWait = 0x6464;
constexpr uint32_t kReportNormal = 0x640000;

// The text screen of the run: text at a column, on a new line or going on
// from the column on the current one.
class ReportScreen {
public:
    virtual void Print(int column, uint32_t colour, bool newLine, const std::string &text) = 0;

protected:
    ~ReportScreen() = default;
};

// What the run needs of its window and the controller.
class AutoLoadHost : public ReportScreen {
public:
    // The slave's name in the database; false when it has none.
    virtual bool SlaveName(int slave, std::string *name) = 0;
    virtual int CoreType(int slave) = 0;
    // The slave becomes the window's slave (suffix: of the image the window
    // is to load, "" for none), its fields redrawn.
    virtual void ShowSlave(int slave, const char *suffix) = 0;
    // The outside compiler's test whether the program needs compiling.
    virtual int TestCompileNeed(int slave) = 0;
    // The version check of the slave; its difference bits.
    virtual int VerifySlaveVersions(int slave) = 0;
    virtual uint32_t VersionDiff(int slave) = 0;
    // -1 boot mode, 0 normal mode, else the read's error.
    virtual int ProbeBootMode(int slave) = 0;
    // The slave asked to enter boot mode (the window's busy word cleared).
    virtual void RequestBootMode(int slave) = 0;
    // The window takes the slave as being in boot mode (mode 4).
    virtual void TakeBootMode(int slave) = 0;
    // The window's slave is in boot mode (as the run last saw it).
    virtual bool InBootMode(int slave) = 0;
    virtual void SendResyncFrame(int slave) = 0;
    // The load of a row's kind with the window's current file set to the
    // kind's default image (row's extension, the kind's suffix): 1 loaded
    // and verified, 0 failed, -1 declined.
    virtual int LoadKind(int slave, int row, bool confirm) = 0;
    // The red lines of the window's status after a failed load.
    virtual void CopyFailLines() = 0;
    // Back to normal mode: the database rebuilt, the mode switched, bootst
    // read once.
    virtual void ReturnToNormal(int slave) = 0;
    virtual void PausePolling() = 0;
    virtual void ResumePolling() = 0;
    virtual void RequestGuiReload() = 0;
    // The run's Stop: the buttons enabled again, a beep.
    virtual void OnStop() = 0;
    // True once when the user asked the run to stop (Esc, the Stop button).
    virtual bool StopRequested() = 0;
    // "Start auto loading": true for OK.
    virtual bool AskStart() = 0;
    virtual void ClearScreen() = 0;
    virtual void Sleep(int ms) = 0;
    virtual uint64_t NowMs() = 0;

protected:
    ~AutoLoadHost() = default;
};

class AutoLoadRun {
public:
    explicit AutoLoadRun(AutoLoadHost &host) : host_(host) {}

    // Settings of the window.
    int firstSlave = 31;
    int lastSlave = 0;
    bool compileTest = true;
    bool loadBox[kAutoLoadRowCount] = {true, true, true, true};
    bool confirmLoads = false;    // the Confirm box: each load asks
    // A slave gets this long to report boot mode after the request (link
    // errors while it reboots are part of the wait).
    int bootWaitMs = 10000;
    int bootProbePauseMs = 10;

    // The whole run: with confirm it asks first. Unattended runs (the
    // host's) never ask: no start question and no load confirmation.
    // Returns the run's error count (0 also when declined).
    long Run(bool confirm, bool unattended);
    // One step of the run; public for the tests.
    void Step();
    // Ends the run after the current step (the window's Stop).
    void Stop();
    bool Running() const { return running_; }

    // 0 nothing to load for the row; 1 (check only) a load is due; 2 a load
    // was made (whatever its result).
    int LoadOne(int row, bool checkOnly);

    long Errors() const { return errors_; }
    long Loaded() const { return loaded_; }
    int CurrentSlave() const { return slave_; }

    // The report lines by code (0, 1, 4-10, 14, 15).
    void Report(int code, long number = 0, const std::string &text = std::string());

private:
    void Examine();
    void ServeRow(int row);
    void NextSlave();
    void AfterRows();

    AutoLoadHost &host_;
    bool running_ = false;
    bool unattended_ = false;
    int slave_ = 31;
    int step_ = 0;
    int bootState_ = 0;            // 0 nothing to do, 1 boot mode needed, 2 waiting for it
    uint64_t bootWaitStart_ = 0;
    long bootTries_ = 0;
    long errors_ = 0;
    long slaveErrors_ = 0;
    long loaded_ = 0;
};

// The compile-need test's result file, in the slave's folder.
constexpr const char *kCompileResultFile = "vexadetctres.tmp";

// What the compile-need test needs of the controller.
class CompileNeedHost {
public:
    // -1 when the slave does not run the program language; 1 when its main
    // source cannot be found; 0 when the compiler was started.
    virtual int CompileMainProgram(int slave, long mode) = 0;
    // The slave's folder with its closing separator; false without one.
    virtual bool SlaveFolder(int slave, std::string *folder) = 0;
    virtual void Sleep(int ms) = 0;

protected:
    ~CompileNeedHost() = default;
};

// The first 49 bytes of the result file as "%ld %ld": need flag (0 when
// missing) and compile result (-3 when missing).
void ParseCompileResult(const char *text, long *need, long *result);

// Has the compiler test the slave's program: 0 when the slave does not run
// the program language, -2 when its main source is missing, -1 when the
// result file did not come within 50 looks 100 ms apart; else the compile
// result. Reports into the screen.
int TestCompileNeed(CompileNeedHost &host, ReportScreen &screen, int slave, const std::string &name,
                    long mode);

}  // namespace tavi::loader
