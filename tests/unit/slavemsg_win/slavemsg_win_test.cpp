// The controller's side of slave messages without a medium: answers of the
// message-number poll and unsolicited message frames handed over as the
// reader does (the frame in frameBuffer), and what reaches the host ring.
#include "tavi/core/controller/mrvx.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tavi/core/msgbox/msgbox.h"
#include "tests/unit/common/win_files.h"

namespace {

using test_files::ExampleConfig;

std::vector<uint8_t> WithSum(std::vector<uint8_t> f)
{
    f[1] = uint8_t(f.size());
    uint8_t sum = 0;
    for (uint8_t b : f)
        sum = uint8_t(sum + b);
    f.push_back(sum);
    return f;
}

// The read answer of s_msgnum: value 0x0000NNNN is message NNNN, 0x80GGBBBB
// a state change (32-bit encoding: high word first, each low byte first).
std::vector<uint8_t> PollAnswer(int slave, uint32_t value, uint8_t status = 0)
{
    return WithSum({0xAA, 0, uint8_t(slave | status), uint8_t(value >> 16), uint8_t(value >> 24),
                    uint8_t(value), uint8_t(value >> 8)});
}

std::vector<uint8_t> MessageFrame(int slave, int number, uint8_t id)
{
    return WithSum({0x55, 0, uint8_t(slave), uint8_t(number), uint8_t(number >> 8), id});
}

class SlaveMessages : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        SetEnvironmentVariableA("TAVI_MSGBOX_LOG", (test_files::TempFolder() + "tavi_slavemsg_test_boxes.log").c_str());
        tavi::InitMessageBoxes();
    }
    void SetUp() override { c_.reset(new tavi::MRVX(ExampleConfig().c_str(), nullptr)); }

    void Poll(int slave, const std::vector<uint8_t> &answer, int linkError = 0)
    {
        if (linkError == 0)
            Put(answer);
        c_->OnTaggedAnswer(slave, 0x2000 + slave, linkError);
    }
    void Put(const std::vector<uint8_t> &frame)
    {
        std::memcpy(c_->frameBuffer, frame.data(), frame.size());
    }
    // The texts in the ring, oldest first; the ring is empty afterwards.
    std::vector<std::string> Texts()
    {
        std::vector<std::string> out;
        for (;;) {
            int32_t code, colour, lost;
            tavi::hostmsg::HostWords words;
            char text[tavi::hostmsg::kHostTextSize] = {};
            if (c_->Messages().Ring().Take(&code, text, &colour, &words, &lost, 0) != 0)
                return out;
            out.push_back(std::to_string(code) + " " + text);
        }
    }

    std::unique_ptr<tavi::MRVX> c_;
};

TEST_F(SlaveMessages, PolledNumbersAreDeliveredAndTheNextThreePollsSkipped)
{
    Poll(0, PollAnswer(0, 1));
    EXPECT_EQ(Texts(), (std::vector<std::string>{"1  0:drive started"}));
    for (int i = 0; i < 3; ++i)
        Poll(0, PollAnswer(0, 1));   // damped: the slave clears its number meanwhile
    EXPECT_TRUE(Texts().empty());
    Poll(0, PollAnswer(0, 1));
    EXPECT_EQ(Texts().size(), 1u);
}

TEST_F(SlaveMessages, PollsThatCarryNoMessage)
{
    struct Case {
        const char *what;
        std::vector<uint8_t> answer;
    } cases[] = {
        {"number 0", PollAnswer(1, 0)},
        {"boot loader", PollAnswer(1, 1, 0x40)},
        {"error answer", WithSum({0xAA, 0, 1, 3})},
        {"state change with the bits of number 1", PollAnswer(1, 0x80000001)},   // last: it damps
    };
    for (const Case &c : cases) {
        Poll(1, c.answer);
        EXPECT_TRUE(Texts().empty()) << c.what;
    }
    // The answers of the state-list enable writes (offset 100 and up) are no polls.
    Put(PollAnswer(0, 1));
    c_->OnTaggedAnswer(0, 0x2000 + 100 + 0, 0);
    EXPECT_TRUE(Texts().empty());
}

TEST_F(SlaveMessages, ASlaveThatStoppedAnsweringGetsNoMessagesUntilItAnswersAgain)
{
    Poll(2, {}, 4);                       // no answer: slave 2 is no longer present
    Put(MessageFrame(2, 1, 0));
    c_->OnMessageFrame(-1, 2);
    EXPECT_TRUE(Texts().empty());
    Poll(2, PollAnswer(2, 1));            // it answers again, with message 1
    EXPECT_EQ(Texts(), (std::vector<std::string>{"5  2:axis homed"}));
}

TEST_F(SlaveMessages, NumbersOutsideTheTableAreNotDelivered)
{
    Put(MessageFrame(0, 600, 1));
    c_->OnMessageFrame(-1, 0);
    Put(MessageFrame(0, 0, 2));
    c_->OnMessageFrame(-1, 0);
    EXPECT_TRUE(Texts().empty());
    Put(MessageFrame(0, 1, 3));
    c_->OnMessageFrame(-1, 0);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"1  0:drive started"}));
}

}  // namespace
