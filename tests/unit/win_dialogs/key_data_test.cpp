// Key-down data as the text screens and dialogs sort it.
#include <gtest/gtest.h>

#include "tavi/windows/input/key_data.h"

namespace tavi {
namespace {

TEST(KeyData, TextScreenAndDialogKeys)
{
    // data has the layout of a key message's lParam: the repeat count in the low 16 bits, the scan
    // code in bits 16 to 23, the extended flag in bit 24, Alt in bit 29 and the previous key state
    // in bit 30. So 0x403B0001 is F1 already held down.
    struct Case { std::uint32_t data; TextScreenKey screen; DialogKey dialog; };
    // F11 and F12 (0x57, 0x58) don't follow F10 (0x44), so a single range of scan codes can't
    // cover the function keys.
    const Case cases[] = {
        {0x3B0001, TextScreenKey::Function, DialogKey::Function},    // F1
        {0x430001, TextScreenKey::Function, DialogKey::Function},    // F9
        {0x440001, TextScreenKey::None, DialogKey::None},            // F10 never
        {0x570001, TextScreenKey::Function, DialogKey::Function},    // F11
        {0x580001, TextScreenKey::Function, DialogKey::Function},    // F12
        {0x403B0001, TextScreenKey::None, DialogKey::None},          // F1 auto-repeated
        {0x203B0001, TextScreenKey::None, DialogKey::None},          // Alt+F1
        {0x01490001, TextScreenKey::PageUp, DialogKey::Extended},
        {0x01510001, TextScreenKey::PageDown, DialogKey::Extended},
        {0x01520001, TextScreenKey::Insert, DialogKey::Extended},
        {0x01480001, TextScreenKey::Special, DialogKey::Extended},   // Up
        {0x490001, TextScreenKey::None, DialogKey::None},            // keypad 9 (not extended)
        {0x2A0001, TextScreenKey::None, DialogKey::LeftShift},
        {0x402A0001, TextScreenKey::None, DialogKey::None},          // Shift held: repeats ignored
        {0x360001, TextScreenKey::None, DialogKey::None},            // right Shift
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ClassifyTextScreenKey(c.data), c.screen) << std::hex << c.data;
        EXPECT_EQ(ClassifyDialogKey(c.data), c.dialog) << std::hex << c.data;
    }
    // The extended flag is not part of the scan code, so Page Up and keypad 9 share one code.
    EXPECT_EQ(ScanCodeOf(0x01490001), kScanPageUp);
    // '\xE0' is negative where char is signed, so it must not be used unconverted as a table
    // index.
    const struct { char c; bool word; } words[] = {{'a', true}, {'Z', true}, {'5', true}, {'_', true},
                                                   {' ', false}, {'-', false}, {'\xE0', false}, {'\0', false}};
    for (const auto &w : words)
        EXPECT_EQ(IsWordChar(w.c), w.word) << static_cast<int>(w.c);
}

}  // namespace
}  // namespace tavi
