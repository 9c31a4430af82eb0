/*
 * Takes one load from its first check to its verdict: it refuses an area without a start address,
 * enters boot mode where the area needs it, writes, verifies and asks for normal mode again. One
 * result code, r, gates the steps, so a failed unprotect skips the write and a failed write or
 * attribute block skips the checksum. Each failure leaves out.result at 0.
 */
#include "tavi/tools/loader/load_sequence.h"

namespace tavi::loader {

LoadOutcome RunLoad(LoaderEngine &engine, LoaderLink &link, LoaderUi &ui, int kind,
                    const ProgramKind &area, const ProgramImage &image,
                    const std::function<void(LoadOutcome &)> &beforeNormal)
{
    LoadOutcome out;
    if (area.start == 0) {
        ui.Print("No such area on this core type", kColourError);
        return out;
    }
    if (area.kindWord == -1 && ui.SlaveMode() == 2) {
        // Set before the request is made, so even a switch that fails or is stopped with Esc
        // counts as requested, and the slave is asked back to normal mode.
        out.switchedToBoot = true;
        if (engine.GoToBootMode() != 0) {
            ui.Print("Loading Fail !!! ", kColourError);
            if (beforeNormal)
                beforeNormal(out);
            link.SetSlaveMode(1);
            return out;
        }
    }
    const bool newCore = IsNewCore(engine.CoreType());
    std::string text;
    int r = 0;
    if (newCore && (r = engine.UnprotectTemporary(&text)) != 0)
        ui.Print(text, kColourError);
    if (r == 0) {
        FlashWrite w;
        w.address = area.start;
        w.words = image.words.data();
        w.count = static_cast<uint32_t>(image.words.size());
        w.segments = image.segments;
        w.twoAddresses = kind == kKindBdp;
        w.pageCount = area.pageCount;
        w.pageName = area.pageName;
        w.end = area.end;
        r = engine.WriteFlash(w);
        if (r == 0)
            r = engine.WriteAttributeBlock(area.end, image.attrs);
        // Not gated by r: the unprotect is taken back after a failed write too. A failure here is
        // shown but leaves r, and so the verdict, alone.
        if (newCore && engine.RemoveTemporaryUnprotect(&text) != 0)
            ui.Print(text, kColourError);
    }
    out.writeResult = r;
    if (r == 0)
        out.result = engine.VerifyChecksum(kind, area.end, image.segments, image.attrs.checksum, image.attrs.size);
    else
        ui.Print("Loading Fail !!! ", kColourError);
    if (beforeNormal)
        beforeNormal(out);
    if (out.switchedToBoot)
        link.SetSlaveMode(1);
    return out;
}

}  // namespace tavi::loader
