// What the loader engine needs from the rest of the library, for one slave:
// the link (the boot loader's system variables, flash frames, flash reads)
// and the window it reports to (status lines, progress, Esc, time). The
// controller and the loader windows implement them; the tests implement
// them with a simulated slave and a virtual clock.
#pragma once
#include <cstdint>
#include <string>

namespace tavi::loader {

class LoaderLink {
public:
    // System variables by index into the system variable table: a result
    // code (201 when the slave does not define it); status receives the
    // answer's status byte (bit 0x40: boot mode).
    virtual int ReadSysVar(int index, uint32_t *value, uint8_t *status) = 0;
    virtual int WriteSysVar(int index, uint32_t value, uint8_t *status) = 0;
    // An unanswered write: the queue's result.
    virtual int PostSysVar(int index, uint32_t value) = 0;
    // Address word of a system variable, or false when undefined.
    virtual bool SysVarAddress(int index, uint32_t *address) = 0;
    // An answered 32-bit write of a variable by name.
    virtual int WriteVarByName(const char *name, int32_t value) = 0;
    // A 32-bit read at a flash address.
    virtual int ReadLong(uint32_t address, uint32_t *value, uint8_t *status) = 0;
    // An unanswered flash write frame of count words (code 4 with two
    // addresses per word, else 5): the queue's result.
    virtual int SendFlashWords(uint32_t address, const uint16_t *words, int count,
                               bool twoAddresses) = 0;
    // count 32-bit elements from address (elements two addresses apart).
    virtual int ReadElements(uint32_t address, uint32_t *elements, int count) = 0;
    // Mode switch requests (0 boot, 1 normal); not waited for.
    virtual int SetSlaveMode(int mode) = 0;
    // Asks the loader poll for its next status report now.
    virtual void SendNextLoaderRequest() {}
    // Local Net terminal busy while a page clear runs.
    virtual void SetLocalNetBusy(bool) {}
    // Remote clients or a Remote Net link see the slave's traffic: the
    // checksum start on old cores is then followed by a re-synchronisation.
    virtual bool SharedLink() { return false; }
    virtual void SendResyncFrame() {}
    // The slave's name and number for result texts.
    virtual int Slave() = 0;

protected:
    ~LoaderLink() = default;
};

// Colours of the status lines.
constexpr uint32_t kColourProgress = 0x640000;  // dark blue
constexpr uint32_t kColourError = 0x0000FF;     // red
constexpr uint32_t kColourBootWait = 0x6464;
constexpr uint32_t kColourCompare = 0x8000;     // green

class LoaderUi {
public:
    virtual void Print(const std::string &text, uint32_t colour) = 0;
    // Rewrites the last status line in place.
    virtual void PrintOver(const std::string &text, uint32_t colour) { Print(text, colour); }
    virtual void ClearStatus() {}
    // Progress bar: shown with a range, moved, hidden (range 0).
    virtual void Progress(int position, int range) {}
    // The blinking clear text (empty: remove it).
    virtual void ShowClearText(const std::string &, uint32_t) {}
    // Paints the window between frames.
    virtual void PumpPaint() {}
    // True once when an Esc key-down for the window was waiting.
    virtual bool EscPressed() { return false; }
    // The slave mode the loader poll reported: 1 error, 2 normal, 4 boot,
    // 8 unknown.
    virtual int SlaveMode() { return 8; }
    virtual void Sleep(int ms) = 0;
    virtual uint64_t NowMs() = 0;
    // Text of a result code for a variable name (may be empty).
    virtual std::string ResultText(int result, const char *name) = 0;

protected:
    ~LoaderUi() = default;
};

}  // namespace tavi::loader
