/*
 * Checks three helpers that work on plain values and open no box: one derives the answer from the
 * style bits, one writes the log line into the caller's buffer, one looks the answer up by caption
 * in a script text. The lookup falls back on the default answer, so its last cases depend on the
 * style rules tested first.
 */
#include "tavi/core/msgbox/box_log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using tavi::DefaultBoxAnswer;
using tavi::FormatBoxLogLine;

TEST(BoxLog, DefaultAnswerFollowsTypeAndDefaultButton)
{
    struct Case {
        unsigned style;
        int want;
    };
    // The low four bits select the button set and bits 8 to 11 the default button: 0x202 is set 2
    // with index 2, so the third button, answer 5.
    const Case cases[] = {
        {0x00000000, 1},          // MB_OK -> IDOK
        {0x00042010, 1},          // MB_OK with icon, top-most, task-modal
        {0x00000001, 1},          // MB_OKCANCEL -> IDOK
        {0x00000101, 2},          // MB_OKCANCEL | MB_DEFBUTTON2 -> IDCANCEL
        {0x00000002, 3},          // MB_ABORTRETRYIGNORE -> IDABORT
        {0x00000202, 5},          // ... | MB_DEFBUTTON3 -> IDIGNORE
        {0x00000003, 6},          // MB_YESNOCANCEL -> IDYES
        {0x00000004, 6},          // MB_YESNO -> IDYES
        {0x00000104, 7},          // MB_YESNO | MB_DEFBUTTON2 -> IDNO
        {0x00000204, 6},          // default button past the last: first button
        {0x00000005, 4},          // MB_RETRYCANCEL -> IDRETRY
        {0x00000006, 2},          // MB_CANCELTRYCONTINUE -> IDCANCEL
        {0x0000000F, 1},          // unknown type
    };
    for (const Case &c : cases)
        EXPECT_EQ(DefaultBoxAnswer(c.style), c.want) << std::hex << c.style;
}

TEST(BoxLog, LineHoldsCaptionTextStyleOnOneLine)
{
    char line[128];
    std::size_t n = FormatBoxLogLine(line, sizeof line, "TAVI error", "Fail to kill winThread", 0x00042010);
    EXPECT_STREQ(line, "TAVI error\tFail to kill winThread\t0x00042010\n");
    EXPECT_EQ(n, std::strlen(line));

    // A null caption becomes an empty field. Tab and newline separate fields and lines, so those
    // inside the text are escaped, and so is the backslash itself, to keep the escapes
    // unambiguous.
    FormatBoxLogLine(line, sizeof line, nullptr, "a\nb\tc\\d\r", 0);
    EXPECT_STREQ(line, "\ta\\nb\\tc\\\\d\\r\t0x00000000\n");
}

TEST(BoxLog, LongLineIsCutButKeepsItsEnd)
{
    std::string text(500, 'x');
    char line[64];
    std::memset(line, 'Z', sizeof line);
    // The size given is 32 of the 64 bytes: 31 characters with the newline last, then the
    // terminator. The 'Z' at index 32 shows that nothing was written past the size.
    std::size_t n = FormatBoxLogLine(line, 32, "c", text.c_str(), 0);
    EXPECT_EQ(n, 31u);
    EXPECT_EQ(line[30], '\n');
    EXPECT_EQ(line[31], '\0');
    EXPECT_EQ(line[32], 'Z');

    char one[1] = {'Z'};
    EXPECT_EQ(FormatBoxLogLine(one, 1, "c", "t", 0), 0u);
    EXPECT_EQ(one[0], '\0');
}

TEST(BoxLog, ScriptedAnswerByCaption)
{
    // The default here is IDNO (7), so a 6 can only have come from the script.
    const unsigned yesNoDefNo = 0x00000104;
    EXPECT_EQ(tavi::ScriptedBoxAnswer("CAN is bussy=6", "CAN is bussy", yesNoDefNo), 6);
    EXPECT_EQ(tavi::ScriptedBoxAnswer("x=2|CAN is bussy=6", "CAN is bussy", yesNoDefNo), 6);
    // Another caption, a caption that only starts the same, no script: the default.
    EXPECT_EQ(tavi::ScriptedBoxAnswer("CAN is bussy=6", "CAN", yesNoDefNo), 7);
    EXPECT_EQ(tavi::ScriptedBoxAnswer("CAN=6", "CAN is bussy", yesNoDefNo), 7);
    EXPECT_EQ(tavi::ScriptedBoxAnswer(nullptr, "CAN is bussy", yesNoDefNo), 7);
    EXPECT_EQ(tavi::ScriptedBoxAnswer("CAN is bussy=zz", "CAN is bussy", yesNoDefNo), 7);
}
