#include "tavi/core/controller/mrvx.h"

#include <cstring>

#include "tavi/core/guireq/gui_request.h"
#include "tavi/core/hostmsg/win_event_ops.h"
#include "tavi/core/result/result_text.h"

namespace tavi {

MRVX::MRVX(const char *cnfFolder, const char *cnfFile)
    : RvxInt(false, cnfFolder, cnfFile, kSettingsFileName, EnvFileList::kFileName),
      messages_(&hostmsg::SharedWin32EventOps())
{
    if (GuiThreadRunning()) {
        guiWindow = GuiMainWindow();
        guiMessage = 2024;
    }
}

MRVX::~MRVX()
{
    // Every thread of the controller ends before the ring, the table and the
    // callbacks they use are freed; the event table then closes the host's
    // events it still holds (the library owns them), each once.
    MRVX::Shutdown();
    messages_.Ring().Shutdown();
}

void MRVX::WakeWaiters() { messages_.Ring().Shutdown(); }

void MRVX::StopThreads()
{
    RvxInt::StopThreads();
    messages_.Ring().Shutdown();
}

void MRVX::ComposeMessage(const char *text, const char *prefix, int colourIndex)
{
    messages_.Compose(text, prefix, static_cast<int32_t>(MessagePaletteColour(colourIndex)));
}

void MRVX::PushMessage(int code)
{
    if (linkEngine && linkEngine->IsReaderThread()) {
        // The reader copied the frame it is handling into frameBuffer (under
        // comLock, which this thread holds).
        PushMessageFrom(code, frameBuffer, sizeof frameBuffer);
    } else {
        PushMessageFrom(code, nullptr, 0);
    }
}

void MRVX::PushMessageFrom(int code, const uint8_t *frame, std::size_t size)
{
    int32_t words[hostmsg::kMaxDataWords] = {};
    int count = 0;
    if (frame != nullptr && size >= 2) {
        count = hostmsg::FrameWordCount(frame[1]);
        // Only words that stand inside the frame (and the bytes given).
        const std::size_t end = std::size_t(frame[1]) + 1 < size ? std::size_t(frame[1]) + 1 : size;
        while (count > 0 && 6 + std::size_t(count) * 4 > end)
            --count;
        // The words as the slave sent them: 32-bit, low byte first.
        for (int i = 0; i < count; ++i) {
            const uint8_t *p = frame + 6 + 4 * i;
            words[i] = int32_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
                               (uint32_t(p[3]) << 24));
        }
    }
    messages_.PushComposed(code, words, count);
}

void MRVX::OnStateEvent(int code, int parameter) { callbacks_.OnStateEvent(code, parameter); }

void MRVX::OnProcessUpdate()
{
    RvxInt::OnProcessUpdate();
    callbacks_.OnProcessUpdate(frameBuffer);
}

}  // namespace tavi
