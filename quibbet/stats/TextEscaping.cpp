/*
 * Rewrites text and numbers so that they can stand inside JSON, CSV, Pango markup or a Prometheus
 * label, and counts characters in UTF-8 text. The functions share no state and expect raw input: a
 * second pass would escape the escapes. For nested formats, apply the inner one first.
 */
#include "stats/TextEscaping.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace quibbet::stats::TextEscaping {

namespace {

// JSON has no NaN or infinity, so those become null. to_chars gives the fewest digits that read
// back to the same value of this type; keeping float as float prints 0.1f as 0.1, not
// 0.10000000149011612. It writes no terminating zero, so the end comes from result.ptr.
template <typename Number>
std::string shortest(Number value) {
    if (!std::isfinite(value))
        return "null";
    char digits[64];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    return std::string(digits, result.ptr);
}

}  // namespace

// The result includes the surrounding quotes, so callers add none.
std::string jsonString(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (const char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
                    out += escape;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

std::string jsonNumber(float value) {
    return shortest(value);
}
std::string jsonNumber(double value) {
    return shortest(value);
}
std::string jsonNumber(const std::optional<double>& value) {
    return value ? shortest(*value) : "null";
}

// Quotes are added only when needed, and inner ones are doubled: a,"b" becomes "a,""b""".
std::string csvField(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(text);
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string markup(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Unlike jsonString this adds no surrounding quotes; the caller writes them.
std::string prometheusLabel(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Counts the bytes that do not continue a UTF-8 sequence (10xxxxxx), so "Zürich" has 7 bytes but
// width 6. Wide and combining characters count as one each.
std::size_t displayWidth(std::string_view text) {
    std::size_t width = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++width;
    return width;
}

}  // namespace quibbet::stats::TextEscaping
