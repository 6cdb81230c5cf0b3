/*
 * Turns printf formats, single numbers and counts with their nouns into strings. FormatText prints
 * into a small buffer and prints again straight into the string when the result does not fit.
 * FormatNumber passes ordinary values to it, and for NaN reads the width out of the format and has
 * it pad the replacement text.
 */
#include "render/text_format.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace zorvane {

std::string FormatText(const char* format, ...) {
    char small[64];
    std::va_list args;
    va_start(args, format);
    std::va_list again;
    // The first vsnprintf uses up args, so a second pass needs a copy taken before it.
    va_copy(again, args);
    const int length = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    std::string out;
    if (length < 0) {
        va_end(again);
        return out;
    }
    if (static_cast<std::size_t>(length) < sizeof small) {
        out.assign(small, static_cast<std::size_t>(length));
    } else {
        // "%3.1f" of 1e300 is 303 characters long.
        out.resize(static_cast<std::size_t>(length));
        // length leaves out the terminating zero, so the size is one more and the zero lands on
        // the string's own terminator. Up to 63 characters fit the small buffer and never get
        // here.
        std::vsnprintf(out.data(), out.size() + 1, format, again);
    }
    va_end(again);
    return out;
}

std::string FormatNumber(const char* format, double value) {
    if (!std::isnan(value)) {
        return FormatText(format, value);
    }
    // The width: the digits after the '%' and its flags.
    const char* p = std::strchr(format, '%');
    int width = 0;
    if (p != nullptr) {
        ++p;
        while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0') {
            ++p;
        }
        // "%5.2f" gives 5; the precision is not read. The cap keeps a long run of digits from
        // overflowing width.
        while (*p >= '0' && *p <= '9' && width < 1000) {
            width = width * 10 + (*p++ - '0');
        }
    }
    return FormatText("%*s", width, "n/a");
}

std::string CountText(long long count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

} // namespace zorvane
