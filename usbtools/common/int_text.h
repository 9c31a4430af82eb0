// Number reading for the command lines of the USB programs.
#pragma once

namespace usbtools {

// Reads a decimal integer the way "%d" does: leading white space, an optional
// sign, at least one digit; reading stops at the first other character.
// Values beyond the int range are clamped. Returns false when no number starts
// the text (or the text is null).
bool ReadDecimal(const char *text, int *value);

// The number formed by the leading digits of text (0 when there are none),
// clamped to the int range.
int LeadingDigits(const char *text);

}  // namespace usbtools
