// The socket framing's reassembler on any byte stream: fed whole, cut in
// two at a place the input chooses and in 1-byte pieces, it hands on the
// same messages, each within its limits, and never reads past its input.
//
// Input: the cut (two bytes), then the stream.
#include "tests/fuzz/fuzz_support.h"

#include <string>
#include <vector>

#include "tavi/windows/socket/socket_framing.h"

using namespace tavi;

namespace {

class Record : public FramingSink {
public:
    std::vector<std::string> got;
    void OnLongMessage(std::uint8_t sub, const std::uint8_t *data, std::int32_t n) override
    {
        FUZZ_CHECK(n >= 0 && n <= kMaxLongData);
        got.push_back("L" + std::string(1, static_cast<char>(sub)) + Bytes(data, n));
    }
    void OnTextMessage(const char *text, std::int32_t n) override
    {
        FUZZ_CHECK(n >= 0 && n < kMaxTextLength);
        got.push_back("T" + std::string(text, static_cast<std::size_t>(n)));
    }
    void OnTextLengthError(std::int32_t n) override
    {
        FUZZ_CHECK(n == 0 || n > kMaxTextLength);
        got.push_back("E" + std::to_string(n));
    }
    void OnFrame(const std::uint8_t *bytes, std::int32_t n) override
    {
        FUZZ_CHECK(n >= 1 && n <= 256);
        if (n > 1)
            FUZZ_CHECK(bytes[1] + 1 == n);
        got.push_back("F" + Bytes(bytes, n));
    }
    void OnBadCode(std::uint8_t code) override { got.push_back("B" + std::to_string(code)); }
    void OnProtocolError(std::int32_t field) override
    {
        FUZZ_CHECK(field < 3 || field - 3 > kMaxLongData);
        got.push_back("P" + std::to_string(field));
    }
    static std::string Bytes(const std::uint8_t *p, std::int32_t n)
    {
        return std::string(reinterpret_cast<const char *>(p), static_cast<std::size_t>(n));
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    fuzz::Input in(data, size);
    const std::size_t cut = static_cast<std::size_t>(in.Byte()) << 8 | in.Byte();
    // A copy of exactly the input's bytes, so that a read past them is seen.
    const std::vector<std::uint8_t> stream(in.Rest(), in.Rest() + in.Left());

    Record whole, halves, bytes;
    StreamReassembler a, b, c;
    a.Feed(stream.data(), stream.size(), whole);
    const std::size_t at = stream.empty() ? 0 : cut % (stream.size() + 1);
    b.Feed(stream.data(), at, halves);
    b.Feed(stream.data() + at, stream.size() - at, halves);
    for (std::size_t i = 0; i < stream.size(); ++i)
        c.Feed(stream.data() + i, 1, bytes);
    FUZZ_CHECK(whole.got == halves.got);
    FUZZ_CHECK(whole.got == bytes.got);
    FUZZ_CHECK(a.Pending() <= static_cast<std::size_t>(kMaxLongMessage));
    return 0;
}
