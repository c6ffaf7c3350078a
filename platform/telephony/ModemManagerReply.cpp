#include "ModemManagerReply.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "dbus/MessageReader.h"

namespace telephony {

namespace {

namespace dbus = platform::dbus;

constexpr std::string_view kModemInterface = "org.freedesktop.ModemManager1.Modem";

// Object paths of one folder in the order ModemManager numbers them:
// ".../Modem/2" before ".../Modem/10".
bool numberedBefore(std::string_view a, std::string_view b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// The signal quality among one object's interfaces (a{sa{sv}}); -1 when it
// is no modem or has none of type (ub).
int modemQuality(dbus::MessageReader& reader) {
    int quality = -1;
    std::size_t interfacesEnd = 0;
    if (!reader.beginArray(8, interfacesEnd))
        return -1;
    while (reader.moreElements(interfacesEnd)) {
        std::string_view interfaceName;
        std::size_t propertiesEnd = 0;
        reader.align(8);
        reader.readString(interfaceName);
        if (!reader.beginArray(8, propertiesEnd))
            return -1;
        while (reader.moreElements(propertiesEnd)) {
            std::string_view property;
            std::string_view type;
            reader.align(8);
            reader.readString(property);
            reader.readSignature(type);
            if (interfaceName == kModemInterface && property == "SignalQuality" && type == "(ub)") {
                std::uint32_t percent = 0;
                std::uint32_t recent = 0;
                reader.align(8);
                reader.readUint32(percent);
                reader.readUint32(recent);
                if (reader.ok())
                    quality = percent > 100 ? 100 : static_cast<int>(percent);
            } else {
                reader.skipValue(type);
            }
        }
    }
    return reader.ok() ? quality : -1;
}
}  // namespace

int firstModemQuality(const dbus::ReceivedMessage& reply) {
    if (reply.signature != "a{oa{sa{sv}}}")
        return -1;
    dbus::MessageReader reader(reply.body, reply.bigEndian);
    std::size_t objectsEnd = 0;
    if (!reader.beginArray(8, objectsEnd))
        return -1;
    std::string bestPath;
    int bestQuality = -1;
    while (reader.moreElements(objectsEnd)) {
        std::string_view path;
        reader.align(8);
        reader.readString(path);
        const int quality = modemQuality(reader);
        if (!reader.ok())
            return -1;
        if (quality >= 0 && (bestQuality < 0 || numberedBefore(path, bestPath))) {
            bestPath = path;
            bestQuality = quality;
        }
    }
    return reader.ok() ? bestQuality : -1;
}

}  // namespace telephony
