/*
 * Turns a box's style bits into a button id, and its caption, text and style into one escaped log
 * line. A scripted answer is looked up by caption first and falls back to the style's default
 * button. The line is built in the caller's buffer through a bounded writer that holds two bytes
 * back, so the line feed and terminator fit however long the text is.
 */
#include "tavi/core/msgbox/box_log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tavi {
namespace {

// Button ids and style bits of the system's message boxes.
enum : int { kOk = 1, kCancel = 2, kAbort = 3, kRetry = 4, kIgnore = 5, kYes = 6, kNo = 7, kTryAgain = 10, kContinue = 11 };
constexpr unsigned kTypeMask = 0x0F;
constexpr unsigned kDefMask = 0xF00;

struct Buttons {
    int count;
    int id[3];
};

// Indexed by the low four style bits, so the order must follow the MB_ type values 0 to 6. Zero
// ids fill the slots beyond count.
const Buttons kButtons[] = {
    {1, {kOk, 0, 0}},                      // MB_OK
    {2, {kOk, kCancel, 0}},                // MB_OKCANCEL
    {3, {kAbort, kRetry, kIgnore}},        // MB_ABORTRETRYIGNORE
    {3, {kYes, kNo, kCancel}},             // MB_YESNOCANCEL
    {2, {kYes, kNo, 0}},                   // MB_YESNO
    {2, {kRetry, kCancel, 0}},             // MB_RETRYCANCEL
    {3, {kCancel, kTryAgain, kContinue}},  // MB_CANCELTRYCONTINUE
};

struct Writer {
    char *out;
    std::size_t size;
    std::size_t used;
    bool Put(char c)
    {
        // With size 10 the last accepted byte goes to index 7, leaving 8 and 9 for the ending.
        if (used + 3 > size)  // keep room for the line feed and the terminator
            return false;
        out[used++] = c;
        return true;
    }
    // A null text counts as empty and succeeds. False means the room ran out, possibly between a
    // backslash and its letter.
    bool PutEscaped(const char *s)
    {
        for (; s && *s; ++s) {
            char c = *s;
            bool ok;
            switch (c) {
            case '\n': ok = Put('\\') && Put('n'); break;
            case '\r': ok = Put('\\') && Put('r'); break;
            case '\t': ok = Put('\\') && Put('t'); break;
            case '\\': ok = Put('\\') && Put('\\'); break;
            default: ok = Put(c); break;
            }
            if (!ok)
                return false;
        }
        return true;
    }
};

}  // namespace

int DefaultBoxAnswer(unsigned style)
{
    unsigned type = style & kTypeMask;
    if (type >= sizeof kButtons / sizeof kButtons[0])
        return kOk;
    const Buttons &b = kButtons[type];
    // Style 0x104 is type 4 (Yes, No) with index 1, which gives 7.
    int index = static_cast<int>((style & kDefMask) >> 8);
    if (index >= b.count)
        index = 0;
    return b.id[index];
}

std::size_t FormatBoxLogLine(char *out, std::size_t size, const char *caption, const char *text, unsigned style)
{
    if (out == nullptr || size == 0)
        return 0;
    if (size == 1) {
        out[0] = '\0';
        return 0;
    }
    Writer w{out, size, 0};
    char styleText[16];
    std::snprintf(styleText, sizeof styleText, "0x%08X", style);
    // The chain stops at the first part that does not fit, so nothing follows a cut field.
    if (w.PutEscaped(caption) && w.Put('\t') && w.PutEscaped(text) && w.Put('\t'))
        w.PutEscaped(styleText);
    out[w.used++] = '\n';
    out[w.used] = '\0';
    return w.used;
}

int ScriptedBoxAnswer(const char *script, const char *caption, unsigned style)
{
    const std::size_t n = caption ? std::strlen(caption) : 0;
    for (const char *p = script; p && *p;) {
        const char *end = std::strchr(p, '|');
        const char *eq = std::strchr(p, '=');
        // The '=' must lie before this entry's '|', or it belongs to a later entry. Comparing the
        // length first makes the match exact: "Err" does not match "Error=6".
        if (eq && (!end || eq < end) && std::size_t(eq - p) == n && std::strncmp(p, caption, n) == 0) {
            const int id = std::atoi(eq + 1);
            // atoi gives 0 for text that is no number; such an entry is passed over and a later
            // one may still answer.
            if (id > 0)
                return id;
        }
        p = end ? end + 1 : nullptr;
    }
    return DefaultBoxAnswer(style);
}

}  // namespace tavi
