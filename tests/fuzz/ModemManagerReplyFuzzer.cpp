// Whatever a peer on the bus sends: framed, parsed and, when it is a reply
// of the right signature, walked for a modem's quality. No input may read
// out of bounds or loop; a quality found lies in 0…100.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "ModemManagerReply.h"
#include "dbus/Message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace dbus = platform::dbus;
    const std::span<const std::uint8_t> bytes(data, size);
    const auto length = dbus::messageLength(bytes);
    if (length && *length != 0 && *length <= bytes.size()) {
        if (const auto message = dbus::parseMessage(bytes.first(*length))) {
            const int quality = telephony::firstModemQuality(*message);
            if (quality < -1 || quality > 100)
                std::abort();
        }
    }
    // The body alone, in both byte orders, as a reply of the expected shape.
    for (const bool bigEndian : {false, true}) {
        dbus::ReceivedMessage reply;
        reply.signature = "a{oa{sa{sv}}}";
        reply.bigEndian = bigEndian;
        reply.body.assign(data, data + size);
        const int quality = telephony::firstModemQuality(reply);
        if (quality < -1 || quality > 100)
            std::abort();
    }
    return 0;
}
