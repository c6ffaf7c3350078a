#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace platform::dbus {

// Reads D-Bus wire values from one buffer, in either byte order. Every read
// checks the buffer's bounds and the value's own rules; the first failure
// sticks, so a caller may read on and check `ok()` once. Offsets count from
// the buffer's start, which must lie on an 8-byte boundary of the message.
class MessageReader {
  public:
    MessageReader(std::span<const std::uint8_t> data, bool bigEndian)
        : data_(data), bigEndian_(bigEndian) {}

    bool ok() const { return ok_; }
    std::size_t offset() const { return offset_; }
    bool atEnd() const { return offset_ >= data_.size(); }

    bool align(std::size_t boundary);
    bool readByte(std::uint8_t& value);
    bool readUint32(std::uint32_t& value);
    bool readInt32(std::int32_t& value);
    // Strings and object paths (s, o); the view points into the buffer.
    bool readString(std::string_view& value);
    bool readSignature(std::string_view& value);

    // Enters an array whose elements align on `elementBoundary`: `end` is
    // the offset just past its last element.
    bool beginArray(std::size_t elementBoundary, std::size_t& end);
    // True while the array that ends at `end` has elements left; fails the
    // reader when an element ran past the end.
    bool moreElements(std::size_t end);

    // Skips one complete value of the type that `signature` starts with,
    // and moves `signature` past that type.
    bool skipValue(std::string_view& signature);

    // Fails the reader (a value of the wrong shape, say).
    bool fail() { return ok_ = false; }

  private:
    bool skipValue(std::string_view& signature, int depth);
    bool need(std::size_t bytes);
    // `length` bytes of text and the NUL that ends them, which they must not hold.
    bool readText(std::size_t length, std::string_view& value);

    std::span<const std::uint8_t> data_;
    bool bigEndian_;
    std::size_t offset_ = 0;
    bool ok_ = true;
};

// The boundary a value of `type` (a signature's first character) aligns on;
// 0 for a character that starts no type.
std::size_t alignmentOf(char type);

// The length of the one complete type that `signature` starts with; 0 when
// it starts none (or nests deeper than the wire format allows).
std::size_t completeTypeLength(std::string_view signature);

}  // namespace platform::dbus
