/*
 * Reads D-Bus values one after another from a byte span, checking bounds, alignment and form
 * before the offset moves past them. The first failure clears ok_, and every later read then fails
 * too, so a caller may do several reads and check once. Signatures are measured by
 * completeTypeLength, which skipValue uses to step over values whose type is known only at run
 * time. Texts are handed out as views into the data, which must outlive them.
 */
#include "dbus/MessageReader.h"

#include <cstring>

namespace platform::dbus {

namespace {

// The wire format's limits: 32 nested arrays and 32 nested structures, and
// variants are held to the same total so that a message cannot nest values
// deeper than a signature could.
constexpr int kMaxDepth = 64;
constexpr std::uint32_t kMaxArrayBytes = 1u << 26;

// Measures the first complete type and ignores what follows; 0 means malformed. For "a{sv}u" the
// entry "{sv}" takes 4 and the array adds 1, giving 5, with the 'u' left over. `depth` bounds the
// recursion, since the signature comes from the peer.
std::size_t completeTypeLength(std::string_view signature, int depth) {
    if (signature.empty() || depth > kMaxDepth)
        return 0;
    switch (signature[0]) {
        case 'y':
        case 'b':
        case 'n':
        case 'q':
        case 'i':
        case 'u':
        case 'x':
        case 't':
        case 'd':
        case 's':
        case 'o':
        case 'g':
        case 'v':
        case 'h':
            return 1;
        case 'a': {
            const std::size_t element = completeTypeLength(signature.substr(1), depth + 1);
            return element == 0 ? 0 : 1 + element;
        }
        case '(': {
            std::size_t at = 1;
            while (at < signature.size() && signature[at] != ')') {
                const std::size_t member = completeTypeLength(signature.substr(at), depth + 1);
                if (member == 0)
                    return 0;
                at += member;
            }
            // Refuses a structure that is never closed, and the empty "()", where `at` is still 1.
            return at < signature.size() && at > 1 ? at + 1 : 0;
        }
        case '{': {
            // A dictionary entry: a basic key, one value, then '}'.
            if (signature.size() < 4 || alignmentOf(signature[1]) == 0 || signature[1] == 'v' ||
                signature[1] == 'a' || signature[1] == '(' || signature[1] == '{')
                return 0;
            const std::size_t value = completeTypeLength(signature.substr(2), depth + 1);
            if (value == 0 || 2 + value >= signature.size() || signature[2 + value] != '}')
                return 0;
            return 3 + value;
        }
        default:
            return 0;
    }
}

}  // namespace

// Strings, paths and arrays align to 4 for the length they start with; signatures and variants
// start with a single byte. The 0 for an unknown character also serves as a validity test, and
// must not reach align(), which divides by the boundary.
std::size_t alignmentOf(char type) {
    switch (type) {
        case 'y':
        case 'g':
        case 'v':
            return 1;
        case 'n':
        case 'q':
            return 2;
        case 'b':
        case 'i':
        case 'u':
        case 's':
        case 'o':
        case 'a':
        case 'h':
            return 4;
        case 'x':
        case 't':
        case 'd':
        case '(':
        case '{':
            return 8;
        default:
            return 0;
    }
}

// Callers compare the result with the signature's size to demand exactly one type.
std::size_t completeTypeLength(std::string_view signature) {
    return completeTypeLength(signature, 0);
}

// The offset never exceeds the data's size, so the subtraction cannot wrap; comparing with what is
// left also avoids overflow in offset_ + bytes. Nothing is consumed here: callers move the offset
// themselves.
bool MessageReader::need(std::size_t bytes) {
    if (!ok_ || bytes > data_.size() - offset_)
        return ok_ = false;
    return true;
}

bool MessageReader::align(std::size_t boundary) {
    // At offset 13 with boundary 8 this gives 8 - 5 = 3; the outer remainder turns 8 into 0 when
    // the offset is already aligned. Offsets count from the start of the data, so the data must
    // start where the message has a multiple of 8.
    const std::size_t padding = (boundary - offset_ % boundary) % boundary;
    if (!need(padding))
        return false;
    for (std::size_t i = 0; i < padding; ++i)
        if (data_[offset_ + i] != 0)
            return ok_ = false;
    offset_ += padding;
    return true;
}

bool MessageReader::readByte(std::uint8_t& value) {
    if (!need(1))
        return false;
    value = data_[offset_++];
    return true;
}

bool MessageReader::readUint32(std::uint32_t& value) {
    if (!align(4) || !need(4))
        return false;
    const std::uint8_t* at = data_.data() + offset_;
    value = bigEndian_ ? (std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 |
                          std::uint32_t{at[2]} << 8 | at[3])
                       : (std::uint32_t{at[3]} << 24 | std::uint32_t{at[2]} << 16 |
                          std::uint32_t{at[1]} << 8 | at[0]);
    offset_ += 4;
    return true;
}

bool MessageReader::readInt32(std::int32_t& value) {
    std::uint32_t raw = 0;
    if (!readUint32(raw))
        return false;
    value = static_cast<std::int32_t>(raw);
    return true;
}

bool MessageReader::readString(std::string_view& value) {
    std::uint32_t length = 0;
    return readUint32(length) && readText(length, value);
}

bool MessageReader::readSignature(std::string_view& value) {
    std::uint8_t length = 0;
    return readByte(length) && readText(length, value);
}

bool MessageReader::readText(std::size_t length, std::string_view& value) {
    // The length on the wire leaves out the closing NUL, which must be present as well.
    if (!need(length + 1))
        return false;
    const char* text = reinterpret_cast<const char*>(data_.data() + offset_);
    // Ends in NUL and holds none before it.
    if (text[length] != '\0' || std::memchr(text, '\0', length) != nullptr)
        return ok_ = false;
    value = std::string_view(text, length);
    offset_ += length + 1;
    return true;
}

bool MessageReader::beginArray(std::size_t elementBoundary, std::size_t& end) {
    std::uint32_t length = 0;
    if (!readUint32(length))
        return false;
    if (length > kMaxArrayBytes)
        return ok_ = false;
    // The padding before the first element is not part of the array's length, so it is passed
    // before `end` is computed. It is there even when the array is empty.
    if (!align(elementBoundary) || !need(length))
        return false;
    end = offset_ + length;
    return true;
}

bool MessageReader::moreElements(std::size_t end) {
    // Past `end` means that the last element ran over the array's edge, which is a failure and not
    // a normal end. Both return false, so callers must check for failure after their loop.
    if (!ok_ || offset_ > end)
        return ok_ = false;
    return offset_ < end;
}

bool MessageReader::skipValue(std::string_view& signature) {
    return skipValue(signature, 0);
}

// Removes one type from the front of `signature` and steps over its value. `depth` is carried
// through variants, whose inner signatures are each measured from depth 0, so that a chain of
// nested variants cannot recurse without bound.
bool MessageReader::skipValue(std::string_view& signature, int depth) {
    const std::size_t length = completeTypeLength(signature);
    if (!ok_ || length == 0 || depth > kMaxDepth)
        return ok_ = false;
    const std::string_view type = signature.substr(0, length);
    signature.remove_prefix(length);
    switch (type[0]) {
        case 'y':
            return align(1) && need(1) && (offset_ += 1, true);
        case 'n':
        case 'q':
            return align(2) && need(2) && (offset_ += 2, true);
        case 'b': {
            std::uint32_t value = 0;
            // A boolean takes four bytes on the wire, and 0 and 1 are its valid values.
            return readUint32(value) && (value <= 1 || fail());
        }
        case 'i':
        case 'u':
        case 'h':
            return align(4) && need(4) && (offset_ += 4, true);
        case 'x':
        case 't':
        case 'd':
            return align(8) && need(8) && (offset_ += 8, true);
        case 's':
        case 'o': {
            std::string_view text;
            return readString(text);
        }
        case 'g': {
            std::string_view text;
            return readSignature(text);
        }
        case 'v': {
            std::string_view inner;
            // The inner signature comes from the data, so it is checked here to be one complete
            // type; an empty one fails in the call below.
            if (!readSignature(inner) || completeTypeLength(inner) != inner.size())
                return ok_ = false;
            return skipValue(inner, depth + 1);
        }
        case 'a': {
            std::size_t end = 0;
            if (!beginArray(alignmentOf(type[1]), end))
                return false;
            // The length says where the array ends: no need to walk it.
            offset_ = end;
            return true;
        }
        case '(':
        case '{': {
            if (!align(8))
                return false;
            // Drops the brackets and lets each call take one type off the front: "(su)" leaves
            // "su", then "u", then nothing. Each member aligns itself.
            std::string_view members = type.substr(1, type.size() - 2);
            while (!members.empty())
                if (!skipValue(members, depth + 1))
                    return false;
            return true;
        }
        default:
            return ok_ = false;
    }
}

}  // namespace platform::dbus
