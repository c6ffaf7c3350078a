/*
 * Builds D-Bus method replies by hand and checks what firstModemQuality reads from them.
 * managedObjects marshals a well-formed answer, which the tests use whole, cut short or under
 * another signature. One more reply comes from a stored fuzzer seed. A signal quality is the
 * expected result for a readable answer, and -1 for one that holds no modem or cannot be read.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "ModemManagerReply.h"
#include "dbus/MessageWriter.h"

namespace {

namespace dbus = platform::dbus;

// GetManagedObjects' answer with one modem per (path, quality).
dbus::ReceivedMessage managedObjects(
    const std::vector<std::pair<std::string, std::uint32_t>>& modems) {
    dbus::MessageWriter writer;
    // D-Bus aligns dictionary entries to 8 bytes, so each array opens with that alignment and each
    // entry starts with align(8). The arrays close innermost first.
    const auto objects = writer.beginArray(8);
    for (const auto& [path, quality] : modems) {
        writer.align(8);
        writer.writeString(path);
        const auto interfaces = writer.beginArray(8);
        writer.align(8);
        writer.writeString("org.freedesktop.ModemManager1.Modem");
        const auto properties = writer.beginArray(8);
        writer.align(8);
        writer.writeString("Manufacturer");
        writer.writeSignature("s");
        writer.writeString("quectel");
        writer.align(8);
        writer.writeString("SignalQuality");
        // A variant carries its own signature before its value. The struct (ub) starts on 8 bytes,
        // and its boolean takes a full uint32.
        writer.writeSignature("(ub)");
        writer.align(8);
        writer.writeUint32(quality);
        writer.writeUint32(1);
        writer.endArray(properties);
        writer.endArray(interfaces);
    }
    writer.endArray(objects);
    dbus::ReceivedMessage reply;
    reply.type = dbus::MessageType::methodReturn;
    reply.signature = "a{oa{sa{sv}}}";
    reply.body = writer.take();
    return reply;
}

TEST(ModemManagerReply, takesTheModemModemManagerNumberedFirst) {
    // Modem 10 is listed first and also sorts before 2 as text, so only comparing the numbers
    // gives 67.
    EXPECT_EQ(telephony::firstModemQuality(
                  managedObjects({{"/org/freedesktop/ModemManager1/Modem/10", 12},
                                  {"/org/freedesktop/ModemManager1/Modem/2", 67}})),
              67);
    EXPECT_EQ(telephony::firstModemQuality(managedObjects({})), -1) << "no modem";
}

TEST(ModemManagerReply, refusesAnAnswerCutShortOrOfAnotherShape) {
    auto reply = managedObjects({{"/org/freedesktop/ModemManager1/Modem/0", 40}});
    // Shows that the uncut reply is readable, so each -1 below comes from the cut alone.
    ASSERT_EQ(telephony::firstModemQuality(reply), 40);
    for (std::size_t cut = 0; cut < reply.body.size(); ++cut) {
        auto shorter = reply;
        shorter.body.resize(cut);
        EXPECT_EQ(telephony::firstModemQuality(shorter), -1) << "cut at " << cut;
    }
    auto other = reply;
    // The body stays intact here; the signature alone must cause the refusal.
    other.signature = "a{sv}";
    EXPECT_EQ(telephony::firstModemQuality(other), -1);
}

TEST(ModemManagerReply, theFuzzersSeedHoldsAModem) {
    std::ifstream seed(QUIBBET_FUZZ_CORPUS "/ModemManagerReplyFuzzer/one-modem", std::ios::binary);
    dbus::ReceivedMessage reply;
    reply.signature = "a{oa{sa{sv}}}";
    reply.body.assign(std::istreambuf_iterator<char>(seed), {});
    // An unopened file also yields an empty body, and this stops the test before a misleading -1.
    ASSERT_FALSE(reply.body.empty());
    EXPECT_EQ(telephony::firstModemQuality(reply), 57);
}

}  // namespace
