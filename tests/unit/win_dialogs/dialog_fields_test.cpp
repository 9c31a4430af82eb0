// Focus routing of a dialog's drawn fields, the left Shift state and the
// small checks of the dialog bases.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tavi/windows/dialogs/dialog_fields.h"
#include "tavi/windows/input/key_data.h"

namespace tavi {
namespace {

// Three fields one above the other, rows at y = 0, 30, 60.
class Dialog : public ::testing::Test {
protected:
    Dialog()
    {
        for (int i = 0; i < 3; ++i) {
            fields.push_back(std::make_unique<TextField>(8, 12, 0, 0xFFFFFF, 100 + i, 200 + i));
            fields.back()->Place(10, 30 * i, 110, 30 * i + 20, true);
            fields.back()->SetText("abc");
            EXPECT_TRUE(d.Add(fields.back().get()));
        }
    }
    std::vector<std::unique_ptr<TextField>> fields;
    DialogFields d;
};

TEST_F(Dialog, ClicksChooseOneField)
{
    EXPECT_EQ(d.FocusFieldAt(30, 35), 1);
    EXPECT_TRUE(fields[1]->HasFocus());
    EXPECT_EQ(d.FocusFieldAt(30, 5), 0);
    EXPECT_FALSE(fields[1]->HasFocus());
    EXPECT_EQ(d.FocusFieldAt(500, 500), -1) << "outside every field";
    std::int32_t x, y;
    d.CaretPoint(&x, &y);
    EXPECT_EQ(x, -10);
    EXPECT_EQ(y, -10);
}

TEST_F(Dialog, CursorOverFields)
{
    fields[2]->SetEnabled(false);
    EXPECT_EQ(d.CursorAt(30, 35), DialogFields::Cursor::IBeam);
    EXPECT_EQ(d.CursorAt(30, 65), DialogFields::Cursor::Arrow) << "disabled field";
    EXPECT_EQ(d.CursorAt(10, 35), DialogFields::Cursor::Arrow) << "on the edge";
    EXPECT_EQ(d.CursorAt(300, 35), DialogFields::Cursor::Arrow);
}

TEST_F(Dialog, UpAndDownWrapAroundToFieldsThatAccept)
{
    struct Case { int start; int scan; bool disableFirst; int want; };
    const Case cases[] = {
        {2, kScanDown, false, 0},  // last -> first
        {0, kScanUp, false, 2},    // first -> last
        {2, kScanDown, true, 1},   // the first refuses: the next one
        {1, kScanPageUp, false, -1},  // a key the field doesn't use drops the focus
    };
    for (const Case &c : cases) {
        fields[0]->SetEnabled(!c.disableFirst);
        d.FocusFieldAt(30, 30 * c.start + 5);
        ASSERT_EQ(d.Focused(), c.start);
        d.DispatchKey(c.scan, nullptr);
        EXPECT_EQ(d.Focused(), c.want) << c.start << " " << c.scan;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(fields[i]->HasFocus(), i == c.want);
    }
    fields[0]->SetEnabled(true);
    // a key the field uses keeps the focus where it is
    d.FocusFieldAt(30, 35);
    d.DispatchKey(kScanLeft, nullptr);
    EXPECT_EQ(d.Focused(), 1);
    // with every other field refusing, Down finds the field itself again
    fields[0]->SetLocked(true);
    fields[2]->SetEnabled(false);
    d.DispatchKey(kScanDown, nullptr);
    EXPECT_EQ(d.Focused(), 1);
    fields[1]->SetEnabled(false);
    d.DispatchKey(kScanDown, nullptr);
    EXPECT_EQ(d.Focused(), -1) << "all refuse: no field, caret parked";
}

TEST_F(Dialog, LeftShiftStateAndCharacters)
{
    d.FocusFieldAt(30, 5);
    d.KeyDown(0x360001);  // right Shift
    EXPECT_FALSE(d.Shift());
    d.KeyDown(kLeftShiftDown);
    EXPECT_TRUE(d.Shift());
    d.DispatchKey(kScanHome, nullptr);
    EXPECT_EQ(fields[0]->SelectionStart(), 1);  // the caret column clicked
    EXPECT_EQ(fields[0]->SelectionEnd(), 0) << "left Shift extends the selection";
    d.KeyUp(0xC02A0001u);  // key-up data of the left Shift
    EXPECT_FALSE(d.Shift());
    d.KeyDown(kLeftShiftDown);
    d.LoseFocus();
    EXPECT_FALSE(d.Shift()) << "released in another window";
    EXPECT_EQ(d.Focused(), -1);

    EXPECT_FALSE(d.DispatchChar('x', nullptr)) << "no field focused: the dialog's own handler";
    d.FocusFieldAt(30, 5);
    EXPECT_TRUE(d.DispatchChar('x', nullptr));
    EXPECT_FALSE(d.DispatchChar(200, nullptr));
}

TEST(DialogBases, ListsSlotsAndToolTips)
{
    DialogFields d;
    std::vector<std::unique_ptr<TextField>> many;
    for (int i = 0; i < kDialogMaxFields; ++i) {
        many.push_back(std::make_unique<TextField>(8, 12, 0, 0, 1, 2));
        EXPECT_TRUE(d.Add(many.back().get()));
    }
    TextField extra(8, 12, 0, 0, 1, 2);
    EXPECT_FALSE(d.Add(&extra));
    EXPECT_EQ(d.Count(), kDialogMaxFields);

    const struct { int index; bool taken; int result; } slots[] = {
        {0, false, 0}, {39, false, 0}, {40, false, 1}, {-1, false, 1}, {5, true, 2}};
    for (const auto &s : slots)
        EXPECT_EQ(ColorButtonSlotCheck(s.index, s.taken), s.result) << s.index;

    EXPECT_EQ(ToolTipText(std::string(100, 't').c_str()), std::string(79, 't'));
    EXPECT_EQ(ToolTipText("Apply"), "Apply");
    EXPECT_EQ(ToolTipText(nullptr), "");
}

}  // namespace
}  // namespace tavi
