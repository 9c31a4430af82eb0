// The decoders of answers and unsolicited frames: every decoder is given a
// sound frame of exactly its own length (as the frame stream hands it out),
// so a decoder that reads past the frame's checksum is caught, not only one
// that leaves the receive buffer.
//
// Input: 12 parameter bytes (counts, type codes, the array transfer), then
// the frame; its length byte and checksum are made to fit.
#include "tests/fuzz/fuzz_support.h"

#include "tavi/core/access/array_plan.h"
#include "tavi/core/access/func_access.h"
#include "tavi/core/access/var_access.h"
#include "tavi/core/frame/frame_codec.h"
#include "tavi/core/params/prm_file.h"
#include "tavi/core/slavemsg/slave_message.h"

#include <vector>

using namespace tavi;

namespace {

// Drives one array transfer from plan to end, giving the same answer to every wait. The request
// comes from the parameter bytes; one that PlanArray refuses ends the run without a failure.
void ArrayTransferOf(const uint8_t *answer, fuzz::Input &params)
{
    access::ArrayRequest req;
    req.addressWord = params.Word();
    req.count = params.Byte() * 3;
    uint8_t mode = params.Byte();
    // One byte feeds several fields: 0x2D (45) gives buffer mode -1, a write, core type 5 and
    // board kind 0.
    req.bufferMode = (mode % 3) - 1;
    req.read = (mode & 4) == 0;
    req.coreType = (mode >> 3) & 15;
    req.boardKind = (mode >> 7) & 1;
    req.fastLink = (params.Byte() & 1) != 0;
    const int linkResult = params.Byte() % 4 == 0 ? 4 : 0;

    access::ArrayPlan plan;
    if (access::PlanArray(req, &plan) != 0)
        return;
    // The host buffer holds exactly the planned elements, so a decoder that writes past them
    // leaves the allocation. The size follows the plan's buffer mode, not the request's, and an
    // empty plan still gets one element.
    const std::size_t element = plan.bufferMode > 0 ? 8 : plan.bufferMode == 0 ? 4 : 2;
    std::vector<uint8_t> host(element * std::size_t(plan.count > 0 ? plan.count : 1));
    access::ArrayTransfer t(plan, 3);
    access::ArrayBlock block;
    bool done = false;
    // The limit turns a transfer that never finishes into a failed check below instead of a hang.
    for (int step = 0; step < 100000 && !done; ++step) {
        switch (t.Next(&block)) {
        case access::ArrayTransfer::kSend:
            FUZZ_CHECK(block.first >= 0 && block.count >= 0 && block.first + block.count <= plan.count);
            FUZZ_CHECK(block.bytes <= frame::kMaxBlockBytes);
            t.Sent(0);
            break;
        case access::ArrayTransfer::kWait: {
            uint8_t status = 0;
            access::DecodeKind kind;
            // The answer is decoded for the oldest outstanding block, and result and kind go back
            // to the transfer, which picks the next step from them.
            int r = access::DecodeArrayAnswer(answer, linkResult, plan, t.Oldest(), host.data(), &status, &kind);
            t.Answered(r, kind);
            break;
        }
        // No time passes here; a pause simply uses up one step.
        case access::ArrayTransfer::kPause:
            break;
        case access::ArrayTransfer::kDone:
            done = true;
            break;
        }
    }
    FUZZ_CHECK(done);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    constexpr std::size_t kParams = 12;
    // At least four frame bytes are needed, so the write to answer[1] below stays inside the
    // vector.
    if (size < kParams + 4 || size > kParams + frame::kMaxFrameSize)
        return 0;
    fuzz::Input params(data, kParams);
    const std::size_t n = size - kParams;
    std::vector<uint8_t> answer(data + kParams, data + size);
    // Byte 1 holds the frame size less one, so a 12-byte frame gets 11. It is set before the
    // checksum is made, and FrameIsSound then confirms both.
    answer[1] = uint8_t(n - 1);
    frame::FrameChecksum(answer.data());
    FUZZ_CHECK(frame::FrameIsSound(answer.data(), n));
    const uint8_t *a = answer.data();

    const uint8_t p0 = params.Byte();
    const uint8_t p1 = params.Byte();
    uint8_t status = 0;
    uint32_t word = 0;
    uint64_t wide = 0;
    double value = 0;
    int64_t value64 = 0;

    // The results are ignored on purpose: refusing a frame is a valid outcome, and only bad memory
    // access or a failed check counts.
    frame::CheckAnswerFrame(a, n, p0);
    frame::WriteAnswerResult(a);
    frame::DecodeRead32Answer(a, &word);
    frame::DecodeRead64Answer(a, &wide);
    frame::CheckDataAnswer(a, p0);
    frame::DecodeRunResult(a);
    {
        int count = p1 % (frame::kMaxListCount + 1);
        // The extra element keeps values.data() usable when count is 0.
        std::vector<int32_t> values(std::size_t(count) + 1);
        int16_t w16 = 0;
        frame::DecodeListAnswer(a, count, values.data(), &w16);
    }
    // The call passes no length, so the eight bytes are made sure of here.
    if (n >= 8)
        frame::DecodeRemoteErrorValue(a);

    access::DecodeReadLong(a, &word, &status);
    access::DecodeWrite(a, &status);
    access::VarRef var{params.Word(), p0 % 10};
    access::DecodeGetVar(a, var, &value, &status);
    access::DecodeGetVar64(a, &value64, &status);
    access::DecodeReadValue(a, p0 % 17, &value);
    {
        access::PackedPlan plan;
        plan.count = 1;
        plan.total = p1 % (access::kPacMaxBytes + 1);
        std::vector<uint8_t> out(std::size_t(plan.total) + 1);
        access::DecodePackedAnswer(a, plan, out.data(), &status);
    }
    {
        // The addresses differ only in kFloatBit, so each pair mixes one with the bit and one
        // without.
        access::VarRef pair[2] = {var, {var.address ^ frame::kFloatBit, 2}};
        double values[2];
        int16_t w16 = 0;
        access::DecodeScopePair(a, pair, values, &w16, &status);
    }
    {
        int readBytes = p1 % (frame::kMaxGetBytes + 1);
        std::vector<uint8_t> out(std::size_t(readBytes) + 1);
        access::DecodeGetAndSetAnswer(a, readBytes, out.data(), &status);
    }
    access::DecodeCallAnswer(a, &status);
    params::AnswerError(0, a, n);

    slavemsg::MessageFrame message;
    if (slavemsg::DecodeMessageFrame(a, n, &message)) {
        FUZZ_CHECK(message.wordCount >= 0 && message.wordCount <= slavemsg::kMaxWords);
        // Two words need 6 + 8 = 14 bytes besides the final one, so such a message must be at
        // least 15 bytes long.
        FUZZ_CHECK(message.wordCount == 0 || std::size_t(6 + 4 * message.wordCount) <= n - 1);
    }
    slavemsg::PollAnswer poll;
    slavemsg::DecodePollAnswer(a, n, &poll);

    {
        // Removing the sequence changes the frame in place, and the array transfer below still
        // needs the original. On success the frame is one byte shorter and must still be sound.
        std::vector<uint8_t> copy(a, a + n);
        uint8_t seq = 0;
        if (frame::RemoveLinkSequence(copy.data(), copy.size(), &seq) == 0)
            FUZZ_CHECK(frame::FrameIsSound(copy.data(), copy.size() - 1));
    }

    ArrayTransferOf(a, params);
    return 0;
}
