// Decoding of keyboard message data shared by the text screens, the dialogs
// and the widget panel.
#pragma once
#include <cstdint>

namespace tavi {

// Scan codes of extended keys as the windows receive them.
enum ScanCode : std::int32_t {
    kScanHome = 0x47,
    kScanUp = 0x48,
    kScanPageUp = 0x49,
    kScanLeft = 0x4B,
    kScanRight = 0x4D,
    kScanEnd = 0x4F,
    kScanDown = 0x50,
    kScanPageDown = 0x51,
    kScanInsert = 0x52,
    kScanDelete = 0x53,
};

// Key data (lParam) of the first key-down of the left Shift key.
constexpr std::uint32_t kLeftShiftDown = 0x2A0001;

inline bool IsExtendedKey(std::uint32_t keyData) { return (keyData >> 24) & 1; }
inline std::int32_t ScanCodeOf(std::uint32_t keyData) { return static_cast<std::int32_t>((keyData >> 16) & 0xFF); }

// The key data of a first key-down without Alt of F1-F9 (0x3B0001 ..
// 0x430001) or F11, F12 (0x570001 .. 0x580001). An auto-repeated key (bit 30)
// or a key with Alt (bit 29) lies outside these ranges; F10 (0x44) never
// arrives here.
inline bool IsFunctionKeyDown(std::uint32_t keyData)
{
    return (keyData >= 0x3B0001u && keyData <= 0x430001u) || (keyData >= 0x570001u && keyData <= 0x580001u);
}

// What a text screen does with a key-down: extended PgUp and PgDn page,
// extended Insert toggles insert mode, other extended keys go to the
// subclass as special keys; first key-downs of function keys go to its
// function-key hook; everything else is ignored.
enum class TextScreenKey { PageUp, PageDown, Insert, Special, Function, None };
inline TextScreenKey ClassifyTextScreenKey(std::uint32_t keyData)
{
    if (IsExtendedKey(keyData)) {
        switch (ScanCodeOf(keyData)) {
        case kScanPageUp:
            return TextScreenKey::PageUp;
        case kScanPageDown:
            return TextScreenKey::PageDown;
        case kScanInsert:
            return TextScreenKey::Insert;
        default:
            return TextScreenKey::Special;
        }
    }
    return IsFunctionKeyDown(keyData) ? TextScreenKey::Function : TextScreenKey::None;
}

// What a dialog does with a key-down: function keys first, then extended
// keys (to its fields), then the first key-down of the left Shift key.
enum class DialogKey { Function, Extended, LeftShift, None };
inline DialogKey ClassifyDialogKey(std::uint32_t keyData)
{
    if (IsFunctionKeyDown(keyData))
        return DialogKey::Function;
    if (IsExtendedKey(keyData))
        return DialogKey::Extended;
    if (keyData == kLeftShiftDown)
        return DialogKey::LeftShift;
    return DialogKey::None;
}

// Letters, digits and '_' (plain ASCII): what a double-click selects.
inline bool IsWordChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace tavi
