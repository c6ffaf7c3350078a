/*
 * Turns the cached modem state into the flat C records that callers receive. listModemLinks takes
 * each modem in turn, gathers its number, roaming flag, SIM key and operator into one template
 * record, and has entryFor stamp that record onto each interface name. Bearers go before net
 * ports, and an interface already listed keeps its entry, so a port that repeats a bearer's
 * interface cannot lose the connected flag.
 */
#include "ModemLinks.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "SimKey.h"

namespace telephony {

namespace {

// One byte of the field is kept for the closing NUL: 5 - 1 gives 4 digits.
constexpr std::size_t kShownSimDigits = sizeof(CTModemLink::simLastDigits) - 1;

// The size is deduced from the field itself, so a 16-byte field takes at most 15 bytes of text and
// its NUL; anything longer is cut.
template <std::size_t size>
void copyText(char (&field)[size], std::string_view text) {
    const std::size_t length = std::min(text.size(), size - 1);
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

// The entry of `name`, made with the modem's facts when it is new; none
// when another modem named it first.
CTModemLink* entryFor(ModemLinkList& links, const std::string& name, const CTModemLink& modemFacts) {
    for (std::size_t i = 0; i < links.count; ++i)
        if (name == links.entries[i].interfaceName)
            return links.entries[i].modemNumber == modemFacts.modemNumber ? &links.entries[i]
                                                                          : nullptr;
    // The array is fixed, so a full list turns a new name away instead of growing.
    if (links.count == links.entries.size())
        return nullptr;
    CTModemLink& link = links.entries[links.count++];
    // The facts go in first and the name after them: the other way round, their empty interface
    // name would wipe it.
    link = modemFacts;
    copyText(link.interfaceName, name);
    return &link;
}

CTModemLink modemFacts(const std::string& path,
                       const Modem& modem,
                       const Sim* sim,
                       const std::vector<std::uint8_t>& machineKey) {
    // The braces zero the whole record, so a missing SIM leaves empty texts and the connected flag
    // starts at 0.
    CTModemLink facts{};
    facts.modemNumber = modemNumber(path);
    // A registration not known yet counts as not roaming.
    facts.roaming = modem.registration && isRoaming(*modem.registration) ? 1 : 0;
    if (sim && !sim->identifier.empty()) {
        const std::string& iccid = sim->identifier;
        copyText(facts.simKey, simKey(iccid, machineKey));
        // The smaller length is taken off the end, so an ICCID of 19 digits is read from index 15,
        // and one of 3 digits is taken whole instead of starting before its beginning.
        copyText(facts.simLastDigits,
                 std::string_view(iccid).substr(iccid.size() - std::min(iccid.size(), kShownSimDigits)));
    }
    if (sim)
        copyText(facts.operatorName, sim->operatorName);
    return facts;
}

}  // namespace

std::int32_t modemNumber(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view digits = path.substr(slash == std::string_view::npos ? 0 : slash + 1);
    // Nine digits reach at most 999999999, which fits an int32_t, so the sum below cannot
    // overflow.
    if (digits.empty() || digits.size() > 9)
        return -1;
    std::int32_t number = 0;
    // "/Modem/12" gives 1, then 1 * 10 + 2 = 12, while "/Modem/1a" or a minus sign gives -1.
    for (const char digit : digits) {
        if (digit < '0' || digit > '9')
            return -1;
        number = number * 10 + (digit - '0');
    }
    return number;
}

void listModemLinks(const ModemState& state,
                    const std::vector<std::uint8_t>& machineKey,
                    ModemLinkList& links) {
    // Old entries may stay behind the count, because entryFor overwrites a whole record before it
    // is used again.
    links.count = 0;
    for (const auto& [path, modem] : state.modems()) {
        const CTModemLink facts = modemFacts(path, modem, state.sim(modem.sim), machineKey);
        for (const std::string& bearerPath : modem.bearers) {
            const Bearer* bearer = state.bearer(bearerPath);
            // A bearer can be named by its modem before its own properties are read, or can have
            // no interface yet; neither yields a link.
            if (!bearer || bearer->interfaceName.empty())
                continue;
            if (CTModemLink* link = entryFor(links, bearer->interfaceName, facts))
                link->bearerConnected |= bearer->connected ? 1 : 0;
        }
        // The result is not needed: a port that is new gets its entry with the flag at 0, and one
        // already listed stays as it is.
        for (const std::string& port : modem.netPorts)
            entryFor(links, port, facts);
    }
}

}  // namespace telephony
