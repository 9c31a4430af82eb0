/*
 * Checks how a text file of frequencies becomes a sorted list. A line holds either one frequency
 * or a start, an end and a step in decades, and comment and blank lines are skipped. Each case
 * writes its content to a scratch file, reads it back through ReadFrequencyPoints and compares the
 * result, the list and the message. The result is the number of points, or a negative code that
 * leaves the caller's list untouched.
 */
#include "tavi/tools/freqplot/freq_points.h"

#include "test_files.h"

#include <cmath>
#include <cstring>

namespace {

// A range multiplies by 10 to the power of the step and always ends with f2 itself: "2 50 1" gives
// 2 and 20, then 50 in place of 200. -2 stands for f1 not below f2, -3 for the other faults in a
// line.
TEST(ReadFrequencyPoints, ListsAndFaults)
{
    const double r10 = std::sqrt(10.0);
    struct Case {
        const char *name;
        std::string content;
        int result;
        std::vector<double> points;  // on success
        const char *message;         // after the path
    } cases[] = {
        {"decades", "1 1000 1\n", 4, {1, 10, 100, 1000}, nullptr},
        {"half decades", "1 1000 0.5\n", 7, {1, r10, 10, 10 * r10, 100, 100 * r10, 1000}, nullptr},
        {"near equal merge", "5\n5.0000000001\n", 1, {5.0000000001}, nullptr},
        {"comments blank lines CRLF and sorting", "// sweep\r\n\r\n300\r\n   \r\n/x 1 2\r\n20 40 1\r\n", 3,
         {20, 40, 300}, nullptr},
        {"stops below f2 then f2", "2 50 1\n", 3, {2, 20, 50}, nullptr},
        {"a long comment is one line", "/" + std::string(300, 'c') + " 77\n12\n", 1, {12}, nullptr},
        {"number followed by text", "100 Hz\n", 1, {100}, nullptr},
        {"empty file", "", 0, {}, nullptr},
        {"two numbers", "10\n1 2\n", -3, {}, " line 2: Syntax error"},
        {"text", "abc\n", -3, {}, " line 1: Syntax error"},
        {"inf is no number", "inf\n", -3, {}, " line 1: Syntax error"},
        {"f1 not below f2", "\n1000 10 1\n", -2, {},
         " line 2: First frequncy should be less then second frequncy"},
        {"zero step never ends", "1 1000 0\n", -3, {}, " line 1: Step must be above 0"},
        {"negative step", "1 1000 -1\n", -3, {}, " line 1: Step must be above 0"},
        {"zero start never grows", "0 1000 1\n", -3, {}, " line 1: Frequency must be above 0"},
        {"negative start", "-10 1000 1\n", -3, {}, " line 1: Frequency must be above 0"},
        {"zero frequency", "10\n0\n", -3, {}, " line 2: Frequency must be above 0"},
        {"negative frequency", "-5\n", -3, {}, " line 1: Frequency must be above 0"},
        {"tiny step", "1 1000 1e-12\n", -3, {}, " line 1: More than 100000 frequency points"},
        {"overlong data line", std::string(2000, ' ') + "5\n", -3, {}, " line 1: Syntax error"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = TempPath("points.txt");
        WriteFile(path, c.content);
        // Must be gone after a success, even for the empty file, and still be there after a
        // failure.
        std::vector<double> points = {42};
        char message[251];
        const int result = tavi::ReadFrequencyPoints(path.c_str(), points, message, sizeof message);
        EXPECT_EQ(result, c.result);
        if (c.result >= 0) {
            ASSERT_EQ(points.size(), c.points.size());
            // The tolerance is relative and tight enough to show which of two merged values was
            // kept: 5 and 5.0000000001 differ by 1e-10, the limit is 5e-12.
            for (size_t i = 0; i < points.size(); ++i)
                EXPECT_NEAR(points[i], c.points[i], 1e-12 * c.points[i]) << i;
            EXPECT_EQ(std::string(message),
                      "read " + std::to_string(c.points.size()) + " points from '" + path + "'");
        } else {
            EXPECT_EQ(points, std::vector<double>{42}) << "a failed read keeps the list";
            EXPECT_EQ(std::string(message), path + c.message);
        }
    }
}

TEST(ReadFrequencyPoints, MissingFileAndShortMessageBuffer)
{
    std::vector<double> points;
    char message[251];
    const std::string path = TempPath("no-such-file.txt");
    EXPECT_EQ(tavi::ReadFrequencyPoints(path.c_str(), points, message, sizeof message), -1);
    EXPECT_EQ(std::string(message), "Fail to open frequncy points file '" + path + "'");

    // A message longer than the caller's buffer is cut, not overrun.
    char small[12];
    std::memset(small, 'x', sizeof small);
    // The buffer has 12 bytes but only 8 are offered: seven characters and the terminating zero
    // fit, and the x at index 8 must survive.
    EXPECT_EQ(tavi::ReadFrequencyPoints(path.c_str(), points, small, 8), -1);
    EXPECT_EQ(std::string(small), "Fail to");
    EXPECT_EQ(small[8], 'x');
}

}  // namespace
