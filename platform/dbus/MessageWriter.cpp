/*
 * Appends D-Bus values to one growing byte vector whose size serves as the current offset when
 * padding. Integers and string lengths go through writeUint32, while an array's length starts as a
 * zero that endArray overwrites once the elements are in.
 */
#include "dbus/MessageWriter.h"

namespace platform::dbus {

void MessageWriter::align(std::size_t boundary) {
    while (bytes_.size() % boundary != 0)
        bytes_.push_back(0);
}

void MessageWriter::writeByte(std::uint8_t value) {
    bytes_.push_back(value);
}

void MessageWriter::putUint32At(std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes_[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void MessageWriter::writeUint32(std::uint32_t value) {
    align(4);
    // The room is made first because putUint32At only overwrites bytes that exist.
    bytes_.resize(bytes_.size() + 4);
    putUint32At(bytes_.size() - 4, value);
}

void MessageWriter::writeString(std::string_view value) {
    writeUint32(static_cast<std::uint32_t>(value.size()));
    bytes_.insert(bytes_.end(), value.begin(), value.end());
    bytes_.push_back(0);
}

void MessageWriter::writeSignature(std::string_view value) {
    // A signature's length is a single byte, so unlike a string's it needs no padding.
    writeByte(static_cast<std::uint8_t>(value.size()));
    bytes_.insert(bytes_.end(), value.begin(), value.end());
    bytes_.push_back(0);
}

MessageWriter::ArrayMark MessageWriter::beginArray(std::size_t elementBoundary) {
    writeUint32(0);
    const std::size_t lengthAt = bytes_.size() - 4;
    // The padding before the first element counts not in the length, even
    // when the array is empty.
    align(elementBoundary);
    return {lengthAt, bytes_.size()};
}

void MessageWriter::endArray(ArrayMark mark) {
    // With elementBoundary 8 in an empty buffer, lengthAt is 0 and firstElementAt 8; at size 24
    // the length is 16.
    putUint32At(mark.lengthAt, static_cast<std::uint32_t>(bytes_.size() - mark.firstElementAt));
}

}  // namespace platform::dbus
