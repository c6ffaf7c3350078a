/*
 * Holds what is known of modems, bearers and SIMs in maps keyed by object path, and merges updates
 * into them. Modems name their bearers and SIM by path only, so the maps can disagree: unread()
 * lists objects that are named but not held, and forgetUnnamed() drops those held but no longer
 * named. Each path from unread() should be followed by apply with Holding::all or by
 * markUnreadable, or it is listed again. The limits on modems and objects bound what another
 * process can make the cache hold.
 */
#include "ModemState.h"

#include <algorithm>

namespace telephony {

namespace {

constexpr std::string_view kModem = "org.freedesktop.ModemManager1.Modem";
constexpr std::string_view kModem3gpp = "org.freedesktop.ModemManager1.Modem.Modem3gpp";
constexpr std::string_view kBearer = "org.freedesktop.ModemManager1.Bearer";
constexpr std::string_view kSim = "org.freedesktop.ModemManager1.Sim";

// An absent value leaves the cached one alone, so an update with only `connected` keeps the
// bearer's interface name.
template <typename Value>
void take(std::optional<Value> const& update, Value& value) {
    if (update)
        value = *update;
}

}  // namespace

ModemInterface modemInterfaceNamed(std::string_view name) {
    if (name == kModem)
        return ModemInterface::modem;
    if (name == kModem3gpp)
        return ModemInterface::modem3gpp;
    if (name == kBearer)
        return ModemInterface::bearer;
    if (name == kSim)
        return ModemInterface::sim;
    return ModemInterface::other;
}

const char* modemInterfaceName(ModemInterface kind) {
    switch (kind) {
        case ModemInterface::modem:
            // data() serves as a C string only because these views are made from whole literals,
            // which end in NUL; a view cut from a longer text would not do.
            return kModem.data();
        case ModemInterface::modem3gpp:
            return kModem3gpp.data();
        case ModemInterface::bearer:
            return kBearer.data();
        case ModemInterface::sim:
            return kSim.data();
        case ModemInterface::other:
            break;
    }
    return "";
}

bool isRoaming(std::uint32_t registrationState) {
    // Any state not listed, including one this code does not know, counts as not roaming.
    return registrationState == 5 || registrationState == 7 || registrationState == 10;
}

// A modem already held is returned for either kind of update. A new one is made only from a full
// set of properties and while there is room, so callers must expect null.
Modem* ModemState::modemFor(const std::string& path, Holding holding) {
    const auto found = modems_.find(path);
    if (found != modems_.end())
        return &found->second;
    if (holding != Holding::all || modems_.size() >= kMaxModems)
        return nullptr;
    return &modems_[path];
}

template <typename Object>
Object* ModemState::objectFor(std::map<std::string, Object>& objects,
                             const std::string& path,
                             Holding holding) {
    const auto found = objects.find(path);
    if (found != objects.end())
        return &found->second;
    // Only what holds every property makes an object: one made of a few
    // changed values would pass for read.
    if (holding != Holding::all || objectCount() >= kMaxObjects)
        return nullptr;
    return &objects[path];
}

void ModemState::apply(const std::string& path,
                       ModemInterface kind,
                       const PropertyUpdate& update,
                       Holding holding) {
    switch (kind) {
        case ModemInterface::modem:
            if (Modem* modem = modemFor(path, holding)) {
                take(update.netPorts, modem->netPorts);
                take(update.bearers, modem->bearers);
                take(update.sim, modem->sim);
                // The cache holds quality as an int in which a negative value means no reading, so
                // it is converted here instead of going through take.
                if (update.quality)
                    modem->quality = static_cast<int>(*update.quality);
            }
            return;
        case ModemInterface::modem3gpp:
            // modemFor runs before the registration is looked at, so the 3GPP interface can create
            // the modem's entry when it arrives ahead of the modem interface.
            if (Modem* modem = modemFor(path, holding); modem && update.registration)
                modem->registration = update.registration;
            return;
        case ModemInterface::bearer:
            if (Bearer* bearer = objectFor(bearers_, path, holding)) {
                take(update.interfaceName, bearer->interfaceName);
                take(update.connected, bearer->connected);
            }
            return;
        case ModemInterface::sim:
            if (Sim* sim = objectFor(sims_, path, holding)) {
                take(update.simIdentifier, sim->identifier);
                take(update.operatorName, sim->operatorName);
            }
            return;
        case ModemInterface::other:
            return;
    }
}

void ModemState::remove(const std::string& path, ModemInterface kind) {
    switch (kind) {
        case ModemInterface::modem:
            // The modem's bearers and SIM stay in their maps until forgetUnnamed() runs. Erasing a
            // path that is not held does nothing.
            modems_.erase(path);
            return;
        case ModemInterface::modem3gpp:
            // Losing the 3GPP interface clears only the registration; the modem itself, with its
            // ports and bearers, remains.
            if (const auto found = modems_.find(path); found != modems_.end())
                found->second.registration.reset();
            return;
        case ModemInterface::bearer:
            bearers_.erase(path);
            return;
        case ModemInterface::sim:
            sims_.erase(path);
            return;
        case ModemInterface::other:
            return;
    }
}

void ModemState::forgetUnnamed() {
    const auto isNamed = [this](const std::string& path) {
        for (const auto& [modemPath, modem] : modems_)
            if (modem.sim == path ||
                std::find(modem.bearers.begin(), modem.bearers.end(), path) != modem.bearers.end())
                return true;
        return false;
    };
    // An object stays as long as one modem names it, so one that has moved to another modem is not
    // lost.
    std::erase_if(bearers_, [&](const auto& entry) { return !isNamed(entry.first); });
    std::erase_if(sims_, [&](const auto& entry) { return !isNamed(entry.first); });
}

// If a modem names a SIM and two bearers and only the first bearer is held, the result is the SIM
// and then the second bearer.
std::vector<std::pair<std::string, ModemInterface>> ModemState::unread() const {
    std::vector<std::pair<std::string, ModemInterface>> paths;
    for (const auto& [path, modem] : modems_) {
        // An empty path means that the modem has no SIM, so there is nothing to ask for.
        if (!modem.sim.empty() && sims_.count(modem.sim) == 0)
            paths.emplace_back(modem.sim, ModemInterface::sim);
        for (const std::string& bearer : modem.bearers)
            if (bearers_.count(bearer) == 0)
                paths.emplace_back(bearer, ModemInterface::bearer);
    }
    return paths;
}

void ModemState::markUnreadable(const std::string& path, ModemInterface kind) {
    // The empty update changes no value, but Holding::all creates a default object when there is
    // room, and its presence takes the path off unread()'s list.
    apply(path, kind, {}, Holding::all);
}

int ModemState::firstModemQuality() const {
    // Modems without a reading are passed over: qualities of -1 and 40 give 40, while 0 is a
    // reading and is returned.
    for (const auto& [path, modem] : modems_)
        if (modem.quality >= 0)
            return modem.quality;
    return -1;
}

// The pointer leads into the map, so it must not be kept across a call that removes objects or
// replaces the state.
const Bearer* ModemState::bearer(const std::string& path) const {
    const auto found = bearers_.find(path);
    return found == bearers_.end() ? nullptr : &found->second;
}

const Sim* ModemState::sim(const std::string& path) const {
    const auto found = sims_.find(path);
    return found == sims_.end() ? nullptr : &found->second;
}

}  // namespace telephony
