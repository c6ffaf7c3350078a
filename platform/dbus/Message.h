#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform::dbus {

// One method call to send: where it goes, and its body already written
// (with MessageWriter) together with the body's signature.
struct MethodCall {
    std::string destination;
    std::string path;
    std::string interface;
    std::string member;
    std::string signature;
    std::vector<std::uint8_t> body;
    // Asks the bus not to start the service for this call: the widget
    // starts nothing on the system.
    bool noAutoStart = true;
};

enum class MessageType : std::uint8_t {
    methodCall = 1,
    methodReturn = 2,
    error = 3,
    signal = 4,
};

// A message that came from the bus, with the header fields a caller needs.
// `sender` is set by the bus itself (a unique name such as ":1.7", or
// "org.freedesktop.DBus" for the bus's own messages), so it can be
// trusted where the other fields cannot.
struct ReceivedMessage {
    MessageType type = MessageType::signal;
    std::uint32_t serial = 0;
    std::optional<std::uint32_t> replySerial;
    std::string signature;
    std::string errorName;
    std::string path;
    std::string interface;
    std::string member;
    std::string sender;
    bool bigEndian = false;
    std::vector<std::uint8_t> body;
};

// The most a message from the bus may hold: larger ones are refused (the
// answers the widget asks for take a few kilobytes).
inline constexpr std::size_t kMaxMessageBytes = 1u << 20;

// The whole message as bytes on the wire, little-endian, with `serial`.
std::vector<std::uint8_t> encodeMethodCall(const MethodCall& call, std::uint32_t serial);

// How many bytes the message at the start of `bytes` takes: 0 while its
// fixed header is incomplete, nullopt when the header is no D-Bus header or
// the message would be larger than kMaxMessageBytes.
std::optional<std::size_t> messageLength(std::span<const std::uint8_t> bytes);

// Parses one whole message (of the length messageLength gave); nullopt
// when it breaks the wire format's rules.
std::optional<ReceivedMessage> parseMessage(std::span<const std::uint8_t> bytes);

}  // namespace platform::dbus
