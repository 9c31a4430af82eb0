// Expansion of slave message texts: the text comes from the message file
// and the values from the slave, so both are fuzzed. Every result must stay
// inside its buffer, whatever its size, and end in a terminator.
//
// Input: result buffer size, message flags and parameter count, 8 words,
// then the message text.
#include "tests/fuzz/fuzz_support.h"

#include "tavi/core/slavemsg/message_format.h"
#include "tavi/core/slavemsg/slave_message.h"

#include <cstring>
#include <memory>
#include <string>

using namespace tavi;
using namespace tavi::slavemsg;

namespace {

// A result buffer of exactly `size` bytes on the heap, so that a write past
// it is reported.
void CheckTerminated(const char *out, std::size_t size)
{
    if (size > 0)
        FUZZ_CHECK(std::memchr(out, '\0', size) != nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    fuzz::Input in(data, size);
    const std::size_t outSize = in.Byte() % 64 == 0 ? kExpandedTextSize : in.Byte() % 40;
    RvxMessage msg;
    std::memset(&msg, 0, sizeof msg);
    msg.flags = in.Word();
    msg.paramCount = static_cast<int8_t>(in.Byte());
    uint32_t words[kMaxWords];
    for (uint32_t &w : words)
        w = in.Word();
    for (int i = 0; i < 8; ++i)
        msg.params[i] = words[(i + 3) % kMaxWords];
    double values[6];
    for (int i = 0; i < 6; ++i) {
        uint64_t bits = uint64_t(words[i]) << 32 | words[(i + 1) % kMaxWords];
        std::memcpy(&values[i], &bits, sizeof values[i]);
    }
    const std::string format(reinterpret_cast<const char *>(in.Rest()), in.Left());
    const int wordCount = static_cast<int>(data[0] % (kMaxWords + 1));

    {
        std::unique_ptr<char[]> out(new char[outSize ? outSize : 1]);
        FormatSlaveMessage(format.c_str(), out.get(), outSize, words, wordCount);
        CheckTerminated(out.get(), outSize);
        ExpandMessageValues(format.c_str(), out.get(), outSize, values, wordCount % 7);
        CheckTerminated(out.get(), outSize);
    }

    // The message record holds the text unterminated when it fills it.
    std::memcpy(msg.text, format.data(), std::min(format.size(), sizeof msg.text));
    for (DataKind kind : {kNoData, kFrameWords, kReadValues}) {
        std::unique_ptr<char[]> out(new char[kExpandedTextSize]);
        ExpandMessage(msg, kind, words, out.get(), kExpandedTextSize);
        CheckTerminated(out.get(), kExpandedTextSize);
        auto prepared = std::make_unique<PreparedMessage>();
        PrepareMessage(msg, data[0] & 31, kind, words, (msg.flags & 1) ? format.c_str() : nullptr,
                       "01/02/03 04:05:06 ", prepared.get());
        CheckTerminated(prepared->text, sizeof prepared->text);
        CheckTerminated(prepared->caption, sizeof prepared->caption);
        CheckTerminated(prepared->boxCaption, sizeof prepared->boxCaption);
    }
    return 0;
}
