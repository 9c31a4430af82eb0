// The writing part of a load, after its checks and questions: boot mode for
// the program-language image, the write protection of new cores lifted
// around the write, the image and its attribute block, the slave's checksum,
// and normal mode again when the load switched to boot mode. The caller
// holds the block transfer lock and pauses the loader poll around it, and
// reloads the slave database when boot mode was entered here.
#pragma once
#include <functional>

#include "tavi/tools/loader/image_file.h"
#include "tavi/tools/loader/loader_engine.h"
#include "tavi/tools/loader/program_kinds.h"

namespace tavi::loader {

struct LoadOutcome {
    int result = 0;              // 1 verified, 0 failed
    bool switchedToBoot = false; // boot mode was requested (and normal mode after)
    int writeResult = 0;         // WriteFlash's or the attribute block's result
};

// Loads image into the area of kind (kind index, for two-address writes and
// the checksum). The checksum is only asked for when the write and the
// attribute block went through: a failed write must not be judged by what
// the flash held before. beforeNormal (may be empty) runs once the load
// ended, before the slave is asked back to normal mode.
LoadOutcome RunLoad(LoaderEngine &engine, LoaderLink &link, LoaderUi &ui, int kind,
                    const ProgramKind &area, const ProgramImage &image,
                    const std::function<void(LoadOutcome &)> &beforeNormal = nullptr);

}  // namespace tavi::loader
