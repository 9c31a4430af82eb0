// The commands of a loader window that work on one program kind, free of the
// window itself: Load (checks against the controller, the image's names and
// the user's questions, then the writing part with the block transfer lock
// and the poll paused), Compare and Verify. The window gives what it holds
// (slave, current file, its extension, its compare mode box) and answers the
// questions through the library's message boxes; the tests answer them
// themselves.
#pragma once
#include <cstdint>
#include <string>

#include "tavi/tools/loader/image_file.h"
#include "tavi/tools/loader/loader_engine.h"
#include "tavi/tools/loader/program_kinds.h"

namespace tavi::loader {

// The questions of a load; each is a top-most, task-modal box.
enum LoadQuestion {
    kAskProtectedPage,   // OK/Cancel without icon, after a beep
    kAskNameConflict,    // OK/Cancel without icon, Cancel preselected
    kAskConfirm,         // OK/Cancel with a question icon
    kAskFirmwareName,    // Yes/No with a warning icon, No preselected
};

// What the load asks of its window besides the status lines.
class LoadWindow {
public:
    // True for OK (Yes), false for Cancel (No).
    virtual bool Ask(LoadQuestion question, const std::string &caption, const std::string &text) = 0;
    virtual void Beep() {}
    virtual void ShowCaret(bool) {}
    // The window to the top; the current file to the head of its history;
    // the window drawn now.
    virtual void BringToTop() {}
    virtual void PutFileFirst() {}
    virtual void RedrawNow() {}
    // The block transfer lock of the controller's array transfers (recursive:
    // the compare's reads take it again).
    virtual void LockBlockTransfer() = 0;
    virtual void UnlockBlockTransfer() = 0;
    virtual void PausePolling() {}
    virtual void ResumePolling() {}
    // The slave database rebuilt (after a load that entered boot mode).
    virtual void ReloadDatabase() {}
    // The compare of the window's selected kind (compare mode box checked).
    virtual int CompareSelected() { return kCompareEqual; }

protected:
    ~LoadWindow() = default;
};

struct LoadRequest {
    int kind = 0;                   // program kind index
    bool confirm = false;           // ask "confirm" before writing
    bool pause = false;             // pause the loader poll around the write
    int slave = 0;
    std::string slaveName;
    int coreType = 0;               // the slave's core type from the database
    std::string file;               // the current file, a full path
    std::string extension;          // the window's image extension ("" no check)
    std::string cnfFile;            // the database's configuration file name
    std::string firmwareBaseName;   // the name a boot kind's image must carry
    bool compareMode = false;       // the window's "Compare mode" box
};

// Results of LoadKind.
constexpr int kLoadVerified = 1;
constexpr int kLoadFailed = 0;
constexpr int kLoadDeclined = -1;

// The whole load of one kind: 1 verified, 0 failed or refused by a check, -1
// when the user declined a question (no message then).
int LoadKind(LoaderEngine &engine, LoaderLink &link, LoaderUi &ui, LoadWindow &window,
             const LoadRequest &request);

// The largest image of a kind in words: its area up to the attribute block,
// half of it for images whose words take two addresses each.
int32_t LargestKindImage(const ProgramKind &area, int kind, int coreType);

// Reads an image for a command: with an extension given, the file's must
// match it; a failure is shown (a beep, the reader's text in red) and
// returned.
int ReadImageForCommand(LoaderUi &ui, LoadWindow &window, const std::string &file,
                        const std::string &extension, int32_t largest, ProgramImage *image);

// The command Compare of a kind: the poll paused around the compare of the
// file with the kind's area; a CompareResult.
int CompareKind(LoaderEngine &engine, LoaderUi &ui, LoadWindow &window, int kind, int coreType,
                const std::string &file, const std::string &extension, bool codeOnly, bool checkSize);

// The command Verify: the attributes of the file beside those the kind's
// attribute block in flash holds, five rows of label, slave text and file
// text with their colours.
struct AttributeRow {
    std::string label, slave, file;
    uint32_t slaveColour = 0, fileColour = 0;
};
struct AttributeTable {
    std::string kindName;           // "%s:" with the kind's name
    AttributeRow rows[5];           // "Csum:", "Size:", "Name:", "Date:", "Time:"
};
constexpr uint32_t kColourLabel = 0x644646;
AttributeTable ShowAttributes(LoaderLink &link, int kind, int coreType, const std::string &file);

// The default file of a window: the slave-named form
// "<folder><slave>\<slave><suffix>.<ext>", or the boot form
// "<folder><board folder>\<base name>.<ext>".
std::string DefaultImagePath(const std::string &folder, const std::string &slaveName,
                             const std::string &suffix, const std::string &extension,
                             bool slaveNamed, const std::string &boardFolder,
                             const std::string &baseName);

}  // namespace tavi::loader
