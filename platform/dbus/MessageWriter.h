#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace platform::dbus {

// Writes D-Bus wire values in little-endian order into a growing buffer
// whose start lies on an 8-byte boundary of the message.
class MessageWriter {
  public:
    void align(std::size_t boundary);
    void writeByte(std::uint8_t value);
    void writeUint32(std::uint32_t value);
    void writeInt32(std::int32_t value) { writeUint32(static_cast<std::uint32_t>(value)); }
    // Strings and object paths (s, o).
    void writeString(std::string_view value);
    void writeSignature(std::string_view value);

    // An array: begin returns a mark that `endArray` needs to write the
    // array's length once its elements are written.
    struct ArrayMark {
        std::size_t lengthAt;
        std::size_t firstElementAt;
    };
    ArrayMark beginArray(std::size_t elementBoundary);
    void endArray(ArrayMark mark);

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::vector<std::uint8_t> take() { return std::move(bytes_); }

  private:
    void putUint32At(std::size_t offset, std::uint32_t value);

    std::vector<std::uint8_t> bytes_;
};

}  // namespace platform::dbus
