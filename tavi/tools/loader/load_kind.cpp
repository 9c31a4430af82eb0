/*
 * Carries out a loader window's commands on one program kind: load, compare and show attributes.
 * LoadKind passes through the controller checks, the image read and the name checks with the
 * user's questions, and any of them can end the load before RunLoad starts writing. The check
 * stages answer kGoOn or a final result, so a refusal there comes before the block transfer lock
 * and the polling pause. LoadKind and CompareKind both take the kind's area from FindProgramKind
 * and read the file through ReadImageForCommand, which shows failures itself.
 */
#include "tavi/tools/loader/load_kind.h"

#include <cstdio>
#include <cstring>

#include "tavi/core/database/sysvars.h"
#include "tavi/core/util/text_util.h"
#include "tavi/tools/loader/attribute_block.h"
#include "tavi/tools/loader/controller_checks.h"
#include "tavi/tools/loader/flash_plan.h"
#include "tavi/tools/loader/load_sequence.h"

namespace tavi::loader {

namespace {

// The file name after its folder.
std::string BaseName(const std::string &path)
{
    // Cuts at the last separator of either sort; a path without one is returned whole.
    const std::size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// What the steps before the writing part give to let the load go on (any
// other value is the load's result).
constexpr int kGoOn = 2;

// The checks against the controller before anything is read or written:
// kGoOn, else the load's result (the refusal shown).
int CheckController(LoaderLink &link, LoaderUi &ui, LoadWindow &window, const LoadRequest &r)
{
    // The test is on the index, so every kind numbered up to kKindBdp skips both the core type and
    // the name lock check.
    if (r.kind <= kKindBdp)
        return kGoOn;
    std::string text;
    if (CheckCoreType(link, ui, r.coreType, nullptr, &text) != 0) {
        ui.ClearStatus();
        ui.Print(text, kColourError);
        return kLoadFailed;
    }
    // This kind needs the matching core type but not the firmware name.
    if (r.kind == kKindAlBoot)
        return kGoOn;
    // Three ways on: the user is asked, the load proceeds, or any other answer refuses it with the
    // text filled in here. Declining the question also ends as kLoadFailed with a message, not as
    // kLoadDeclined.
    const int lock = FirmwareNameLock(link, ui, r.slaveName.c_str(), &text);
    if (lock == kNameLockAsk) {
        if (window.Ask(kAskFirmwareName, "Warning!", text))
            return kGoOn;
        text = "Not load different firmware type";
    } else if (lock == kNameLockProceed) {
        return kGoOn;
    }
    ui.ClearStatus();
    ui.Print(text, kColourError);
    return kLoadFailed;
}

// The names of the image against the slave and the kind, and the user's
// questions: kGoOn, else the load's result.
int CheckNames(LoaderUi &ui, LoadWindow &window, const LoadRequest &r, const ProgramKind &area,
               const ProgramImage &image)
{
    // A kind with a suffix is judged by its file name, one without by the name in the image's
    // attribute line.
    const bool suffixed = area.suffix[0] != '\0';
    const std::string name = suffixed ? BaseName(r.file) : std::string(image.attrs.name);
    // This is a firm refusal with no question, so it comes before the questions; the user is not
    // asked about an image that cannot be loaded anyway. It compares the attribute line's name
    // even for kinds with a suffix.
    if (area.kindWord > 0 && !EqualNoCase(image.attrs.name, r.firmwareBaseName.c_str())) {
        ui.ClearStatus();
        ui.Print(FormatString("Only  name '%s' can be loaded to %s ", r.firmwareBaseName.c_str(), area.pageName),
                 kColourError);
        return kLoadFailed;
    }
    if (area.protectedPage) {
        window.Beep();
        if (!window.Ask(kAskProtectedPage, "Warnning, Write to protected page",
                        FormatString("Are you sure you want to overwrite %s ?", area.pageName)))
            return kLoadDeclined;
    }
    if (area.nameCheck) {
        // The name test stands first in the condition, so the question appears only on a mismatch,
        // and agreeing to it lets the checks go on.
        if (!NameBeginsWithSlave(name.c_str(), r.slaveName.c_str()) &&
            !window.Ask(kAskNameConflict, "Warnning, File name conflict",
                        FormatString("Slave name '%s' in %s file not match the slave name '%s' in '%s' file \n"
                               " \t\tDo you want to continue ?",
                               r.slaveName.c_str(), r.cnfFile.c_str(), name.c_str(), r.extension.c_str())))
            return kLoadDeclined;
        std::string two;
        // Asked separately from the slave name, so a file wrong in both respects brings up two
        // questions.
        if (suffixed && !NameHasSuffix(name.c_str(), area.suffix, &two) &&
            !window.Ask(kAskNameConflict, "Warnning, File extension name conflict",
                        FormatString("Slave name '%s' end with %s, file Shoule ended with '%s' \n"
                               " \t\t   Do you want to continue ?",
                               name.c_str(), two.c_str(), area.suffix)))
            return kLoadDeclined;
    }
    // Comes last, so the user confirms after the other objections are settled.
    if (r.confirm &&
        !window.Ask(kAskConfirm, "confirm",
                    FormatString("Send to %s(%d),   %s,   %s ", r.slaveName.c_str(), r.slave, area.pageName,
                           area.kindName)))
        return kLoadDeclined;
    return kGoOn;
}

}  // namespace

int32_t LargestKindImage(const ProgramKind &area, int kind, int coreType)
{
    // An area of 0x8000 addresses holds 32768 words, but 16384 for kKindBdp on core types 0 to 4.
    return LargestImageWords(area.start, area.end, TwoAddressKind(kind == kKindBdp, coreType));
}

int ReadImageForCommand(LoaderUi &ui, LoadWindow &window, const std::string &file,
                        const std::string &extension, int32_t largest, ProgramImage *image)
{
    // The extension is tested before the file is opened; an empty extension skips the test.
    int r = extension.empty() ? kImageOk : CheckImageExtension(file.c_str(), extension.c_str());
    if (r == kImageOk)
        r = ReadImageFile(file.c_str(), true, largest, image);
    if (r == kImageOk)
        return 0;
    ui.ClearStatus();
    // A name in attrs shows that the attribute line was parsed, and the second part that the data
    // disagrees with it. Other version errors have no useful numbers to print. In both lines the
    // data's value comes first and the attribute line's second.
    if (r == kImageVersionError && image->attrs.name[0] != '\0' &&
        (image->countedWords != image->attrs.size || image->computedSum != image->attrs.checksum)) {
        ui.Print(FormatString("CheckSum = %08x  %08x", image->computedSum, image->attrs.checksum), kColourError);
        ui.Print(FormatString("Size = %ld  %ld", long(image->countedWords), long(image->attrs.size)), kColourError);
    }
    window.Beep();
    ui.Print(ImageResultText(r, largest), kColourError);
    return r;
}

int LoadKind(LoaderEngine &engine, LoaderLink &link, LoaderUi &ui, LoadWindow &window,
             const LoadRequest &r)
{
    // Looked up before the caret is hidden, so this early return has nothing to restore.
    const ProgramKind *area = FindProgramKind(r.coreType, r.kind);
    if (area == nullptr)
        return kLoadFailed;
    window.ShowCaret(false);
    int result = CheckController(link, ui, window, r);
    ProgramImage image;
    // The file is read only after the controller checks pass, and CheckNames runs only on an image
    // that was read in full. The reader's own code is dropped here: any read failure becomes
    // kLoadFailed, its message already shown.
    if (result == kGoOn &&
        ReadImageForCommand(ui, window, r.file, r.extension, LargestKindImage(*area, r.kind, r.coreType), &image) != 0)
        result = kLoadFailed;
    else if (result == kGoOn)
        result = CheckNames(ui, window, r, *area, image);
    // Only the caret has been changed so far, so it is all that needs restoring.
    if (result != kGoOn) {
        window.ShowCaret(true);
        return result;
    }

    window.BringToTop();
    // Taken after the last question, so the lock is not held while a box waits for the user.
    window.LockBlockTransfer();
    ui.ClearStatus();
    window.PutFileFirst();
    window.RedrawNow();
    if (r.pause)
        window.PausePolling();
    const LoadOutcome out = RunLoad(engine, link, ui, r.kind, *area, image, [&](LoadOutcome &o) {
        // The compare follows only a verified load whose writeResult is 0; otherwise the progress
        // display is reset. It runs with the block transfer lock still held, which works because
        // that lock is recursive.
        if (r.compareMode && o.result == kLoadVerified && o.writeResult == 0)
            window.CompareSelected();
        else
            ui.Progress(0, 0);
        // The configuration may have changed with the program.
        if (o.switchedToBoot)
            window.ReloadDatabase();
    });
    // Undone in the reverse order of the setup: polling, lock, caret. Polling resumes only if this
    // load paused it.
    if (r.pause)
        window.ResumePolling();
    window.UnlockBlockTransfer();
    window.ShowCaret(true);
    return out.result;
}

int CompareKind(LoaderEngine &engine, LoaderUi &ui, LoadWindow &window, int kind, int coreType,
                const std::string &file, const std::string &extension, bool codeOnly, bool checkSize)
{
    const ProgramKind *area = FindProgramKind(coreType, kind);
    // Returns before polling is paused, so nothing has to be resumed.
    if (area == nullptr)
        return kCompareFileError;
    window.PausePolling();
    ui.ClearStatus();
    ProgramImage image;
    // Stands as the result when the read fails, so both outcomes pass through ResumePolling below.
    int result = kCompareFileError;
    // Compare gets the same area and the same size limit as a load of this kind, with the flag for
    // kKindBdp telling it which kind may take two addresses per word.
    if (ReadImageForCommand(ui, window, file, extension, LargestKindImage(*area, kind, coreType), &image) == 0)
        result = engine.Compare(image, area->start, area->end, area->kindName, kind == kKindBdp, codeOnly,
                                checkSize);
    window.ResumePolling();
    return result;
}

AttributeTable ShowAttributes(LoaderLink &link, int kind, int coreType, const std::string &file)
{
    AttributeTable t;
    const ProgramKind *area = FindProgramKind(coreType, kind);
    t.kindName = FormatString("%s:", area ? area->kindName : "");

    ProgramImage fileImage;
    // Reads the attribute line alone, so the sum and size shown are the ones the file states, not
    // ones counted from its data.
    const bool fileOk = ReadImageFile(file.c_str(), false, 0, &fileImage) == kImageOk;

    // The slave's block: nothing is read for a kind the core type lacks.
    ProgramAttributes slaveAttrs;
    // Zeroed because an area starting at 0 is not read at all: slaveOk stays true and the slave
    // column shows zeros and an empty name.
    std::memset(&slaveAttrs, 0, sizeof slaveAttrs);
    bool slaveOk = area != nullptr;
    if (area && area->start != 0) {
        uint32_t e[kAttributeBlockWords / 2] = {};
        // An element is 32 bits and holds two block words, hence half the word count.
        int r = link.ReadElements(area->end, e, kAttributeBlockWords / 2);
        uint32_t store = 0;
        // On result 501 the block is read again from the store that kSvStoreVer points to, 10
        // addresses per kind: kind 3 is at store + 30. If that address is not found, r stays 501
        // and the slave column shows the error.
        if (r == 501 && link.SysVarAddress(kSvStoreVer, &store))
            r = link.ReadElements(store + 10u * uint32_t(kind), e, kAttributeBlockWords / 2);
        slaveOk = r == 0;
        if (slaveOk)
            slaveAttrs = DecodeAttributeBlock(BlockFromElements(e));
    }

    auto texts = [](const ProgramAttributes &a, std::string out[5]) {
        out[0] = FormatString("%08x", a.checksum);
        out[1] = FormatString("%ld", long(a.size));
        // Bounded by the array size, so a name that fills it without a terminator is not read past
        // its end.
        out[2] = std::string(a.name, strnlen(a.name, sizeof a.name));
        out[3] = FormatString("%d/%d/%d", a.date1, a.date2, a.date3);
        out[4] = FormatString("%d:%d:%d", a.hour, a.minute, a.second);
    };
    // After a failure only the name row gets a text; the other four stay empty.
    std::string fileText[5], slaveText[5];
    if (fileOk)
        texts(fileImage.attrs, fileText);
    else
        fileText[2] = "File ERROR";
    if (slaveOk)
        texts(slaveAttrs, slaveText);
    else
        slaveText[2] = "Error";
    const char *labels[5] = {"Csum:", "Size:", "Name:", "Date:", "Time:"};
    for (int i = 0; i < 5; ++i) {
        AttributeRow &row = t.rows[i];
        row.label = labels[i];
        row.slave = slaveText[i];
        row.file = fileText[i];
        row.slaveColour = slaveOk ? kColourProgress : kColourError;
        // The rows are compared as formatted text. With the slave's block unreadable there is
        // nothing to compare, so a readable file keeps the normal colour.
        row.fileColour = !fileOk || (slaveOk && row.slave != row.file) ? kColourError : kColourProgress;
    }
    return t;
}

std::string DefaultImagePath(const std::string &folder, const std::string &slaveName,
                             const std::string &suffix, const std::string &extension,
                             bool slaveNamed, const std::string &boardFolder,
                             const std::string &baseName)
{
    // folder is joined as it stands and must already end in a separator. With folder "D:\img\",
    // slave "X1", suffix "_a" and extension "bin" the result is "D:\img\X1\X1_a.bin". The other
    // form leaves out both slave name and suffix.
    if (slaveNamed)
        return folder + slaveName + "\\" + slaveName + suffix + "." + extension;
    return folder + boardFolder + "\\" + baseName + "." + extension;
}

}  // namespace tavi::loader
