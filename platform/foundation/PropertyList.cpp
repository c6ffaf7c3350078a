/*
 * Reads, checks, writes and queries property lists through libplist. Every read ends in
 * parsePropertyList(), which refuses oversized, cut-off or too deeply nested input before libplist
 * builds a tree, and the caller owns the resulting PlistPtr. The query functions borrow nodes from
 * such a tree and convert leniently: a missing node or unsuitable type becomes zero, false or an
 * empty value rather than an error. Writing serialises the whole tree in memory first, then
 * replaces the file atomically.
 */
#include "PropertyList.h"

#include <cerrno>
#include <cmath>
#include <limits>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "PropertyListLimits.h"
#include "ReadOnlyFile.h"
#include "TemporaryFile.h"

namespace platform {

namespace {

// Settings and defaults files are a few kilobytes; anything far larger is not one.
constexpr std::uintmax_t kMaxPropertyListBytes = 16u * 1024u * 1024u;

std::int64_t saturatedFromReal(double real) {
    if (std::isnan(real))
        return 0;
    // As a double this literal rounds up to 2^63, one more than the largest int64. Hence >= below:
    // casting 2^63 itself would be undefined.
    constexpr double kMax = 9223372036854775807.0;
    if (real >= kMax)
        return std::numeric_limits<std::int64_t>::max();
    if (real <= -kMax)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(real);  // truncates toward zero
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Reads blanks, one optional sign and then digits, stopping at the first other character: " -12px"
// gives -12, and "px" gives 0. Values out of range saturate.
std::int64_t leadingInteger(const char* text) {
    if (!text)
        return 0;
    while (isBlank(*text))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    // Accumulate as a negative number so that INT64_MIN fits.
    std::int64_t value = 0;
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    for (; *text >= '0' && *text <= '9'; ++text) {
        const int digit = *text - '0';
        // Tests for overflow before it happens. With value at -922337203685477580, a digit 8
        // passes and gives exactly INT64_MIN, while a 9 makes the limit -922337203685477579 and
        // saturates.
        if (value < (kMin + digit) / 10) {
            value = kMin;
            while (*text >= '0' && *text <= '9')
                ++text;
            break;
        }
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    // INT64_MIN has no positive counterpart, so negating it would overflow; the maximum stands in
    // for it.
    return value == kMin ? std::numeric_limits<std::int64_t>::max() : -value;
}

std::int32_t saturated32(std::int64_t value) {
    if (value > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (value < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

struct CharsDeleter {
    void operator()(char* chars) const { std::free(chars); }
};

bool endsWithClosingTag(std::span<const char> bytes) {
    constexpr std::string_view kClosingTag = "</plist>";
    std::string_view text(bytes.data(), bytes.size());
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text.ends_with(kClosingTag);
}

}  // namespace

PlistPtr readPropertyListFile(const std::filesystem::path& path) {
    return readPropertyListFile(ReadOnlyFile(path));
}

PlistPtr readPropertyListFile(const ReadOnlyFile& file) {
    if (!file.valid())
        return nullptr;
    // Size and bytes from the one descriptor: a rename that replaces the
    // file meanwhile gives this reader the old version whole.
    const auto bytes = file.readAll(kMaxPropertyListBytes);
    if (!bytes || bytes->empty())
        return nullptr;
    return parsePropertyList(*bytes);
}

PlistPtr parsePropertyList(std::span<const char> bytes) {
    // The size limit also keeps the casts to 32 bits below from losing anything.
    if (bytes.empty() || bytes.size() > kMaxPropertyListBytes)
        return nullptr;
    // libplist accepts an XML list whose closing tags were cut off; a file
    // that ends early is a file being written or a damaged one.
    if (!plist_is_binary(bytes.data(), static_cast<std::uint32_t>(bytes.size())) &&
        !endsWithClosingTag(bytes))
        return nullptr;
    // libplist builds, copies and frees its trees recursively: a list too
    // deep or too large for that is refused before it sees it.
    if (!fitsPropertyListLimits(bytes))
        return nullptr;

    // Starts as null, so a parse that produces no tree returns an empty pointer.
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &root);
    return PlistPtr(root);
}

PlistPtr readPropertyListDictionary(const std::filesystem::path& path) {
    PlistPtr root = readPropertyListFile(path);
    // A list whose root is an array or a plain value is refused too, and its tree is freed on
    // return.
    if (!root || plist_get_node_type(static_cast<plist_t>(root.get())) != PLIST_DICT)
        return nullptr;
    return root;
}

bool writePropertyListFile(const std::filesystem::path& path, plist_t root, PlistFormat format) {
    if (!root)
        return false;
    char* raw = nullptr;
    std::uint32_t length = 0;
    if (format == PlistFormat::Xml)
        plist_to_xml(root, &raw, &length);
    else
        plist_to_bin(root, &raw, &length);
    // Takes ownership before the checks, so the buffer is freed on every way out. The root itself
    // stays the caller's.
    std::unique_ptr<char, CharsDeleter> bytes(raw);
    if (!bytes || length == 0)
        return false;

    // The error is not looked at: if the folder could not be made, the write below reports the
    // failure.
    std::error_code error;
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path(), error);
    return writeFileAtomically(path, std::span<const char>(bytes.get(), length));
}

// The node returned still belongs to the dictionary and must not outlive or be freed apart from
// it.
plist_t dictionaryValue(plist_t dictionary, const std::string& key) {
    if (!dictionary || plist_get_node_type(dictionary) != PLIST_DICT)
        return nullptr;
    return plist_dict_get_item(dictionary, key.c_str());
}

std::optional<std::string> stringValueOf(plist_t node) {
    if (!node || plist_get_node_type(node) != PLIST_STRING)
        return std::nullopt;
    std::uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    // Built with the stored length, so the text is not cut at an embedded zero byte.
    return text ? std::string(text, static_cast<std::size_t>(length)) : std::string();
}

std::string stringForKey(plist_t dictionary, const std::string& key) {
    // A missing key, a value that is no string and an empty string all look the same to the
    // caller.
    return stringValueOf(dictionaryValue(dictionary, key)).value_or(std::string());
}

std::int64_t integerValueOf(plist_t value) {
    if (!value)
        return 0;
    switch (plist_get_node_type(value)) {
        case PLIST_UINT: {
            // libplist keeps every integer as 64 unsigned bits; negative
            // ones come back in two's complement.
            std::uint64_t stored = 0;
            plist_get_uint_val(value, &stored);
            // All 64 bits set, for instance, comes back as -1.
            return static_cast<std::int64_t>(stored);
        }
        case PLIST_REAL: {
            double real = 0.0;
            plist_get_real_val(value, &real);
            return saturatedFromReal(real);
        }
        case PLIST_BOOLEAN: {
            std::uint8_t flag = 0;
            plist_get_bool_val(value, &flag);
            return flag ? 1 : 0;
        }
        case PLIST_STRING:
            // The type was just checked, so the optional holds a value here.
            return leadingInteger(stringValueOf(value)->c_str());
        default:
            return 0;
    }
}

std::int32_t intValueOf(plist_t value) {
    // Integers keep their low 32 bits while other types saturate: 4294967301 stored as an integer
    // gives 5, but as a string 2147483647.
    if (value && plist_get_node_type(value) == PLIST_UINT)
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(integerValueOf(value)));
    return saturated32(integerValueOf(value));
}

bool boolValueOf(plist_t value) {
    if (!value)
        return false;
    if (plist_get_node_type(value) == PLIST_STRING) {
        const std::string text = *stringValueOf(value);
        const char* c = text.c_str();
        while (c && isBlank(*c))
            ++c;
        if (!c || !*c)
            return false;
        // The first letter decides, so "YES" and "true" are true. Other text goes by its leading
        // number: "12" is true, "no" and "0" are false.
        if (*c == 'Y' || *c == 'y' || *c == 'T' || *c == 't')
            return true;
        return leadingInteger(c) != 0;
    }
    // Handled apart from the integer path, which would truncate 0.5 to 0 and make it false.
    if (plist_get_node_type(value) == PLIST_REAL) {
        double real = 0.0;
        plist_get_real_val(value, &real);
        return real != 0.0 && !std::isnan(real);
    }
    return integerValueOf(value) != 0;
}

}  // namespace platform
