/*
 * Turns a MethodCall into the bytes of a D-Bus message, and received bytes into a ReceivedMessage.
 * Encoding writes the header, pads it to a multiple of 8 and appends the body as it stands.
 * Decoding takes two steps: messageLength works out from the fixed header where the message ends,
 * then parseMessage takes exactly that many bytes, walks the header fields with a MessageReader
 * and copies out what it keeps. The functions share no state.
 */
#include "dbus/Message.h"

#include "dbus/MessageReader.h"
#include "dbus/MessageWriter.h"

namespace platform::dbus {

namespace {

// Four single bytes, then three 32-bit numbers: the body's length, the serial and the length of
// the header field array.
constexpr std::size_t kFixedHeaderBytes = 16;
constexpr std::uint8_t kProtocolVersion = 1;
constexpr std::uint8_t kFlagNoAutoStart = 0x2;

enum HeaderField : std::uint8_t {
    kPath = 1,
    kInterface = 2,
    kMember = 3,
    kErrorName = 4,
    kReplySerial = 5,
    kDestination = 6,
    kSender = 7,
    kSignature = 8,
};

// A header field is a structure, hence the alignment to 8, of a code and a variant: the value's
// signature, then the value. Signatures carry a one-byte length and the other texts a four-byte
// one, so `type` also picks the writer; it must be a text type.
void writeField(MessageWriter& writer, HeaderField code, char type, std::string_view value) {
    writer.align(8);
    writer.writeByte(code);
    writer.writeSignature(std::string_view(&type, 1));
    if (type == 'g')
        writer.writeSignature(value);
    else
        writer.writeString(value);
}

// Checks no bounds: the caller makes sure that four bytes exist at `at`.
std::uint32_t readRawUint32(std::span<const std::uint8_t> bytes, std::size_t at, bool bigEndian) {
    const std::uint8_t* p = bytes.data() + at;
    return bigEndian ? (std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 |
                        std::uint32_t{p[2]} << 8 | p[3])
                     : (std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 |
                        std::uint32_t{p[1]} << 8 | p[0]);
}

// Where a header field of text goes: the field's code must come with the
// type the wire format gives it, else the field is passed over.
std::string* textField(ReceivedMessage& message, std::uint8_t code, std::string_view signature) {
    switch (code) {
        case kPath:
            return signature == "o" ? &message.path : nullptr;
        case kInterface:
            return signature == "s" ? &message.interface : nullptr;
        case kMember:
            return signature == "s" ? &message.member : nullptr;
        case kErrorName:
            return signature == "s" ? &message.errorName : nullptr;
        case kSender:
            return signature == "s" ? &message.sender : nullptr;
        default:
            return nullptr;
    }
}

}  // namespace

// The body must already be little-endian, since the leading 'l' speaks for the whole message. Its
// alignment survives being written apart from the header, because it is appended at a multiple of
// 8.
std::vector<std::uint8_t> encodeMethodCall(const MethodCall& call, std::uint32_t serial) {
    MessageWriter writer;
    writer.writeByte('l');
    writer.writeByte(static_cast<std::uint8_t>(MessageType::methodCall));
    writer.writeByte(call.noAutoStart ? kFlagNoAutoStart : 0);
    writer.writeByte(kProtocolVersion);
    writer.writeUint32(static_cast<std::uint32_t>(call.body.size()));
    writer.writeUint32(serial);
    const auto fields = writer.beginArray(8);
    writeField(writer, kPath, 'o', call.path);
    if (!call.destination.empty())
        writeField(writer, kDestination, 's', call.destination);
    if (!call.interface.empty())
        writeField(writer, kInterface, 's', call.interface);
    writeField(writer, kMember, 's', call.member);
    if (!call.signature.empty())
        writeField(writer, kSignature, 'g', call.signature);
    // The array is closed before the padding, so its length leaves the padding out; messageLength
    // adds it back by rounding up.
    writer.endArray(fields);
    writer.align(8);
    std::vector<std::uint8_t> bytes = writer.take();
    bytes.insert(bytes.end(), call.body.begin(), call.body.end());
    return bytes;
}

std::optional<std::size_t> messageLength(std::span<const std::uint8_t> bytes) {
    if (bytes.empty())
        return 0;
    // Looked at before the size, so a stream that is no D-Bus is refused at its first byte instead
    // of after 16.
    if (bytes[0] != 'l' && bytes[0] != 'B')
        return std::nullopt;
    if (bytes.size() < kFixedHeaderBytes)
        return 0;
    const bool bigEndian = bytes[0] == 'B';
    if (bytes[3] != kProtocolVersion)
        return std::nullopt;
    // Widened to 64 bits so that the sums below cannot wrap, whatever lengths the peer claims.
    const std::uint64_t bodyBytes = readRawUint32(bytes, 4, bigEndian);
    const std::uint64_t fieldBytes = readRawUint32(bytes, 12, bigEndian);
    // Rounds the header up to a multiple of 8, where the body starts: with 61 bytes of fields, 16
    // + 61 = 77 becomes 80.
    const std::uint64_t headerBytes = (kFixedHeaderBytes + fieldBytes + 7) / 8 * 8;
    const std::uint64_t total = headerBytes + bodyBytes;
    if (total > kMaxMessageBytes)
        return std::nullopt;
    return static_cast<std::size_t>(total);
}

std::optional<ReceivedMessage> parseMessage(std::span<const std::uint8_t> bytes) {
    const auto length = messageLength(bytes);
    // Zero means that the fixed header is incomplete. Bytes beyond the message are refused too, so
    // the caller cuts the message out first.
    if (!length || *length == 0 || *length != bytes.size())
        return std::nullopt;
    ReceivedMessage message;
    message.bigEndian = bytes[0] == 'B';
    MessageReader reader(bytes, message.bigEndian);
    std::uint8_t endian = 0, type = 0, flags = 0, version = 0;
    std::uint32_t bodyBytes = 0;
    reader.readByte(endian);
    reader.readByte(type);
    reader.readByte(flags);
    reader.readByte(version);
    reader.readUint32(bodyBytes);
    reader.readUint32(message.serial);
    // Serial 0 is invalid in D-Bus. One look at ok() covers all the reads above, because the
    // reader stays failed after its first failure.
    if (!reader.ok() || type < 1 || type > 4 || message.serial == 0)
        return std::nullopt;
    message.type = static_cast<MessageType>(type);

    std::size_t fieldsEnd = 0;
    if (!reader.beginArray(8, fieldsEnd))
        return std::nullopt;
    while (reader.moreElements(fieldsEnd)) {
        std::uint8_t code = 0;
        std::string_view signature;
        reader.align(8);
        reader.readByte(code);
        reader.readSignature(signature);
        // The variant must hold exactly one complete type. An empty signature passes here (0
        // equals 0), but skipValue then fails on it.
        if (!reader.ok() || completeTypeLength(signature) != signature.size())
            return std::nullopt;
        std::string_view text;
        if (code == kReplySerial && signature == "u") {
            std::uint32_t replySerial = 0;
            reader.readUint32(replySerial);
            message.replySerial = replySerial;
        } else if (code == kSignature && signature == "g") {
            reader.readSignature(text);
            // `text` points into `bytes`; the assignment copies it, so the message outlives the
            // input buffer.
            message.signature = text;
        } else if (std::string* field = textField(message, code, signature)) {
            reader.readString(text);
            field->assign(text);
        } else {
            reader.skipValue(signature);
        }
    }
    // The loop ends on a failed read as well as at the array's end, so ok() is asked again. The
    // fields must stop exactly at fieldsEnd, and what follows the padding must be the body,
    // neither more nor less.
    if (!reader.ok() || reader.offset() != fieldsEnd || !reader.align(8) ||
        bytes.size() - reader.offset() != bodyBytes)
        return std::nullopt;
    message.body.assign(bytes.begin() + static_cast<std::ptrdiff_t>(reader.offset()), bytes.end());
    return message;
}

}  // namespace platform::dbus
