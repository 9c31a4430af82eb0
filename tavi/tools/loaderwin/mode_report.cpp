/*
 * Decides which mode reports reach a loader window and words the label for those that do. Offer
 * and Done form a handshake: a report that is taken marks the window busy until Done frees it. The
 * label functions keep no state, so they can run on whichever thread offers the report.
 */
#include "tavi/tools/loaderwin/mode_report.h"

#include "tavi/core/result/result_text.h"
#include "tavi/core/util/text_util.h"

namespace tavi::loader {

namespace {

const char *const kPortNames[16] = {
    "PORT A", "PORT E", "PORT C", "PORT G", "PORT A", "PORT E", "PORT C", "PORT G",
    "PORT B", "PORT F", "PORT D", "PORT H", "PORT B", "PORT F", "PORT D", "PORT H",
};

constexpr uint32_t kRed = 0x0000FF;

}  // namespace

bool ModeReportFilter::Offer(int mode, int status, int code, int coreType)
{
    // A refresh (negative status) is always shown.
    if (status >= 0) {
        if (mode == lastMode_.load() && status == lastStatus_.load() && code == lastCode_.load() &&
            coreType == lastCore_.load())
            return false;
        // A changed report dropped here is not remembered, so the same one passes when it is
        // offered again after Done.
        if (busy_.load() == 1)
            return false;
    }
    lastMode_.store(mode);
    lastStatus_.store(status);
    lastCode_.store(code);
    lastCore_.store(coreType);
    mode_.store(mode);
    busy_.store(1);
    return true;
}

void ModeReportFilter::Done(bool forgetCode)
{
    if (forgetCode)
        lastCode_.store(-1);
    busy_.store(0);
}

std::string BootPortText(int coreType, int status)
{
    if (coreType < 10)
        return std::string();
    // The four bits pick the port: status 0x94 gives index 9 and " (PORT F)". The mask keeps the
    // index inside the 16 names even for a negative status.
    return FormatString(" (%s)", kPortNames[(unsigned(status) >> 4) & 15]);
}

ModeLabel MakeModeLabel(int mode, int status, int code, int coreType, int slave)
{
    ModeLabel label;
    const unsigned char statusByte = static_cast<unsigned char>(status < 0 ? 0 : status);
    switch (mode) {
    case 1: {
        char text[kResultTextSize];
        FormatResultText(code, "bootst", slave, text, sizeof text, nullptr);
        label.text = text;
        label.colour = kRed;
        break;
    }
    case 2:
        label.text = FormatString("Normal mode %s", BootPortText(coreType, status).c_str());
        label.colour = GetNibbleColour(statusByte);
        break;
    case 4:
        label.text = FormatString("Boot Mode %s", BootPortText(coreType, status).c_str());
        label.colour = GetNibbleColour(statusByte);
        break;
    default:
        break;
    }
    return label;
}

}  // namespace tavi::loader
