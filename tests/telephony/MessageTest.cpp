/*
 * Checks the D-Bus wire format code and the bus address parser on bytes in memory, with no bus
 * involved. Well-formed input is made with MessageWriter and encodeMethodCall, then measured by
 * messageLength and taken apart by parseMessage and MessageReader; malformed input is written out
 * byte by byte. A reader remembers a failure, so several reads may run unchecked and ok() be asked
 * once at the end.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbus/BusAddress.h"
#include "dbus/Message.h"
#include "dbus/MessageReader.h"
#include "dbus/MessageWriter.h"

namespace {

namespace dbus = platform::dbus;

TEST(Message, aMethodCallParsesBackWithItsFieldsAndBody) {
    dbus::MessageWriter body;
    body.writeString("quibbet");
    const auto list = body.beginArray(8);  // an empty a{sv} still pads
    body.endArray(list);
    body.writeInt32(-1);
    const dbus::MethodCall call{"org.example.Dest",
                                "/org/example",
                                "org.example.Iface",
                                "Go",
                                "sa{sv}i",
                                body.take(),
                                true};
    const auto bytes = dbus::encodeMethodCall(call, 7);
    // The length worked out from the header has to cover header, padding and body exactly, since
    // it tells where a message ends in a stream.
    ASSERT_EQ(dbus::messageLength(bytes), bytes.size());
    const auto parsed = dbus::parseMessage(bytes);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->type, dbus::MessageType::methodCall);
    EXPECT_EQ(parsed->serial, 7u);
    EXPECT_EQ(parsed->signature, "sa{sv}i");
    EXPECT_EQ(parsed->path, "/org/example");
    EXPECT_EQ(parsed->interface, "org.example.Iface");
    EXPECT_EQ(parsed->member, "Go");
    EXPECT_EQ(parsed->sender, "") << "only the bus fills it in";

    dbus::MessageReader reader(parsed->body, false);
    std::string_view text;
    std::size_t end = 0;
    std::int32_t timeout = 0;
    reader.readString(text);
    ASSERT_TRUE(reader.beginArray(8, end));
    // The array is empty, so its end is already the current position.
    EXPECT_FALSE(reader.moreElements(end));
    reader.readInt32(timeout);
    EXPECT_TRUE(reader.ok());
    EXPECT_EQ(text, "quibbet");
    EXPECT_EQ(timeout, -1);
    EXPECT_TRUE(reader.atEnd());
}

TEST(Message, aHeaderOfAnotherProtocolOrBeyondTheSizeBoundIsRefused) {
    // The smallest header: 'l' for little-endian, type 2, no flags, protocol version 1, body
    // length 0, serial 1 and a field array of length 0. That makes 16 bytes in all.
    std::vector<std::uint8_t> header{'l', 2, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(dbus::messageLength(header), 16u);
    // Zero means "more bytes needed" and is still a value; an empty optional, as in the checks
    // below, means the stream is refused.
    EXPECT_EQ(dbus::messageLength(std::span(header).first(10)), 0u) << "incomplete: wait";
    auto noise = header;
    noise[0] = 'x';
    EXPECT_FALSE(dbus::messageLength(noise));
    auto version = header;
    version[3] = 2;
    EXPECT_FALSE(dbus::messageLength(version));
    auto huge = header;
    // Byte 6 is the third of the little-endian body length: 0x20 << 16 is 2097152.
    huge[6] = 0x20;  // a 2 MiB body
    EXPECT_FALSE(dbus::messageLength(huge));
}

// The name also becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
struct BadValue {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* signature;
};

// googletest finds this by argument-dependent lookup and prints the name in place of the raw
// bytes.
void PrintTo(const BadValue& value, std::ostream* out) {
    *out << value.name;
}

class MessageReaderRefuses : public ::testing::TestWithParam<BadValue> {};

TEST_P(MessageReaderRefuses, aValueThatBreaksTheRules) {
    dbus::MessageReader reader(GetParam().bytes, false);
    std::string_view signature = GetParam().signature;
    EXPECT_FALSE(reader.skipValue(signature));
    EXPECT_FALSE(reader.ok());
}

// Each {1, 'v', 0} is the signature "v", opening a variant that holds another variant; the tail is
// a variant with the byte 5. A depth of 100 gives 101 variants in 304 bytes.
std::vector<std::uint8_t> nestedVariants(int depth) {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < depth; ++i)
        bytes.insert(bytes.end(), {1, 'v', 0});
    bytes.insert(bytes.end(), {1, 'y', 0, 5});
    return bytes;
}

// Each entry breaks one rule. In "(yu)", for instance, the uint32 must start at offset 4, so bytes
// 1 to 3 are padding and the 7 is illegal. The dictionary's array is empty, yet its signature
// alone is enough to refuse it.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    MessageReaderRefuses,
    ::testing::Values(BadValue{"stringLongerThanTheBuffer", {200, 0, 0, 0, 'a', 0}, "s"},
                      BadValue{"stringWithoutItsNul", {1, 0, 0, 0, 'a', 'b'}, "s"},
                      BadValue{"stringWithANulInside", {3, 0, 0, 0, 'a', 0, 'b', 0}, "s"},
                      BadValue{"arrayLongerThanTheBuffer", {0, 1, 0, 0, 1, 2}, "ay"},
                      BadValue{"arrayOfAHugeLength", {0, 0, 0, 0x7f}, "ay"},
                      BadValue{"paddingThatIsNotZero", {1, 7, 0, 0, 1, 0, 0, 0}, "(yu)"},
                      BadValue{"booleanOtherThanZeroOrOne", {2, 0, 0, 0}, "b"},
                      BadValue{"variantOfTwoTypes", {2, 'y', 'y', 0, 1, 2}, "v"},
                      BadValue{"variantsNestedTooDeep", nestedVariants(100), "v"},
                      BadValue{"signatureWithoutAType", {0}, ""},
                      BadValue{"unclosedStructure", {0, 0, 0, 0}, "(u"},
                      BadValue{"dictionaryEntryWithAContainerKey", {0, 0, 0, 0}, "a{vs}"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MessageReader, skipsNestedValuesOfEveryKindToTheirEnd) {
    dbus::MessageWriter writer;
    // The signature takes bytes 0 to 6, the array length sits at 8, its structure at 16, the
    // number at 28 and the final 9 at 32. skipValue must follow all these alignments to land on
    // that 9.
    writer.writeSignature("a(su)");  // a variant's signature
    const auto array = writer.beginArray(8);
    writer.align(8);
    writer.writeString("ttyUSB2");
    writer.writeUint32(3);
    writer.endArray(array);
    writer.writeByte(9);
    const auto bytes = writer.take();
    dbus::MessageReader reader(bytes, false);
    std::string_view signature = "vy";
    ASSERT_TRUE(reader.skipValue(signature));
    // Only the type that was skipped is cut from the signature, so a caller can go on with the
    // rest.
    EXPECT_EQ(signature, "y");
    std::uint8_t last = 0;
    ASSERT_TRUE(reader.readByte(last));
    EXPECT_EQ(last, 9);
    EXPECT_TRUE(reader.atEnd());
}

TEST(BusAddress, takesTheFirstUnixEntryAndUndoesEscapes) {
    // The tcp entry is passed over, path need not be the first key of its entry, and %20 becomes a
    // space.
    const auto address =
        dbus::parseBusAddress("tcp:host=localhost,port=1;unix:guid=ab,path=/run/my%20bus");
    ASSERT_TRUE(address);
    EXPECT_EQ(address->path, "/run/my bus");
    EXPECT_FALSE(address->abstract);
    const auto abstract = dbus::parseBusAddress("unix:abstract=/tmp/dbus-XYZ,guid=1");
    ASSERT_TRUE(abstract);
    EXPECT_TRUE(abstract->abstract);
    // An escape needs two hex digits; with one the address is refused, not taken literally.
    EXPECT_FALSE(dbus::parseBusAddress("unix:path=/run/bad%2"));
    EXPECT_FALSE(dbus::parseBusAddress("tcp:host=localhost,port=1"));
    EXPECT_FALSE(dbus::parseBusAddress(""));
}

}  // namespace
