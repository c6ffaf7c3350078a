/*
 * Decides whether text received from a peer may be kept, and hands back an owned copy or an empty
 * string. Interface names and SIM identifiers are taken whole or refused whole, while display text
 * may also be shortened. The two limits derived from CTModemLink leave one byte of its arrays for
 * the terminator.
 */
#include "PeerText.h"

#include <cstdint>

#include "CoreTelephony.h"
#include "foundation/HexDigit.h"

namespace telephony {

namespace {

constexpr std::size_t kMaxInterfaceNameBytes = sizeof(CTModemLink::interfaceName) - 1;
constexpr std::size_t kMaxDisplayBytes = sizeof(CTModemLink::operatorName) - 1;
constexpr std::size_t kMaxSimIdentifierDigits = 22;

// The length of the UTF-8 sequence at `at` that encodes one character
// other than a control character; 0 when the bytes there are no such
// sequence (overlong forms and surrogates included).
std::size_t shownCharacterLength(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[at + i]); };
    const std::uint8_t lead = byte(0);
    if (lead < 0x20 || lead == 0x7f)
        return 0;
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        code = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        code = lead & 0x0f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    // `at` lies inside the text, so the subtraction cannot wrap. A sequence cut off by the end is
    // refused before its missing bytes are read.
    if (text.size() - at < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xc0) != 0x80)
            return 0;
        code = code << 6 | (byte(i) & 0x3f);
    }
    // A code below the least for its length is an overlong form: e0 80 80 decodes to 0, under
    // 0x800, and is refused. The last range holds the C1 controls, written c2 80 to c2 9f.
    const std::uint32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (code < least || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff) ||
        (code >= 0x80 && code <= 0x9f))
        return 0;
    return length;
}

}  // namespace

bool isInterfaceName(std::string_view name) {
    if (name.empty() || name.size() > kMaxInterfaceNameBytes || name == "." || name == "..")
        return false;
    for (const char c : name)
        if (c == '/' || c == ':' || c == ' ' || (c >= '\t' && c <= '\r') || c == '\0')
            return false;
    return true;
}

std::string interfaceNameOrNone(std::string_view name) {
    return isInterfaceName(name) ? std::string(name) : std::string();
}

std::string simIdentifierOrNone(std::string_view identifier) {
    if (identifier.empty() || identifier.size() > kMaxSimIdentifierDigits)
        return {};
    for (const char c : identifier)
        if (platform::hexDigitValue(c) < 0)
            return {};
    return std::string(identifier);
}

// Checking goes on past the limit to the end, so one bad byte anywhere makes the result empty.
// With a limit of 31, a two-byte character in bytes 31 and 32 leaves `kept` at 30.
std::string displayTextOrNone(std::string_view text) {
    std::size_t kept = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = shownCharacterLength(text, at);
        if (length == 0)
            return {};
        at += length;
        if (at <= kMaxDisplayBytes)
            kept = at;
    }
    return std::string(text.substr(0, kept));
}

}  // namespace telephony
