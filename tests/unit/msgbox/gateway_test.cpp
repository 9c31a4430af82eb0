// The message-box gateway as the library's code calls it, with
// TAVI_MSGBOX_LOG set: boxes, beeps, the system-error box and the exception
// box become lines of the log and are answered without a click.
#include "tavi/core/msgbox/msgbox.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/unit/common/win_files.h"

using namespace tavi;

namespace {

class Gateway : public ::testing::Test {
protected:
    void SetUp() override
    {
        log_ = test_files::TempFolder() + "tavi_gateway_test_boxes.log";
        DeleteFileA(log_.c_str());
        SetEnvironmentVariableA("TAVI_MSGBOX_LOG", log_.c_str());
        InitMessageBoxes();
        ASSERT_TRUE(MessageBoxesLogged());
    }
    void TearDown() override { DeleteFileA(log_.c_str()); }
    std::string Log() const { return test_files::ReadWholeFile(log_); }

    std::string log_;
};

}  // namespace

TEST_F(Gateway, BoxesAndBeepsAreLoggedAndAnsweredWithTheirDefault)
{
    EXPECT_EQ(ShowBox("Save changes?", "Loader", MB_YESNO | MB_DEFBUTTON2), IDNO);
    Beep(MB_ICONERROR);
    EXPECT_EQ(ShowExceptionBox("out of memory", MB_ICONERROR), IDOK);
    EXPECT_EQ(Log(), "Loader\tSave changes?\t0x00000104\n"
                     "(beep)\t\t0x00000010\n"
                     "(beep)\t\t0x00000000\n"
                     "Error\tout of memory\t0x00040010\n");
}

TEST_F(Gateway, SystemErrorBoxShowsTheSystemsTextOrNothing)
{
    SetLastError(ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(ShowOsError("Fail to open comtavi.sav", MB_ICONERROR), IDOK);
    const std::string log = Log();
    const std::string beep = "(beep)\t\t0x00000000\n";
    const std::string head = "Fail to open comtavi.sav\t";
    const std::string tail = "\t0x00042010\n";  // the style plus top-most and task-modal
    ASSERT_EQ(log.compare(0, beep.size(), beep), 0) << log;
    ASSERT_GT(log.size(), beep.size() + head.size() + tail.size()) << "the system's text is missing: " << log;
    EXPECT_EQ(log.compare(beep.size(), head.size(), head), 0) << log;
    EXPECT_EQ(log.compare(log.size() - tail.size(), tail.size(), tail), 0) << log;

    // An error the system has no text for: no beep, no box, result 0.
    DeleteFileA(log_.c_str());
    SetLastError(0x2000ABCD);  // an application-defined code
    EXPECT_EQ(ShowOsError("Fail to open comtavi.sav", MB_ICONERROR), 0);
    EXPECT_EQ(Log(), "");
}
