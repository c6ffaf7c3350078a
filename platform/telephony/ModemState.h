#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace telephony {

// The most the cache keeps of what a peer announces: a machine has one or
// two modems with a bearer or two each. Beyond these, announcements are
// passed over, so a hostile peer cannot grow the cache.
inline constexpr std::size_t kMaxModems = 8;
inline constexpr std::size_t kMaxBearersPerModem = 4;
inline constexpr std::size_t kMaxNetPortsPerModem = 4;
inline constexpr std::size_t kMaxObjects = kMaxModems * (kMaxBearersPerModem + 1);

// ModemManager's interfaces that hold what the accounting needs.
enum class ModemInterface { modem, modem3gpp, bearer, sim, other };
ModemInterface modemInterfaceNamed(std::string_view name);
const char* modemInterfaceName(ModemInterface kind);

// What one interface of an object says about the properties the cache
// keeps, already checked (a value of another type, or a name that is no
// Linux interface name, is left out). A property not named stays empty.
struct PropertyUpdate {
    std::optional<std::string> sim;                     // Modem.Sim
    std::optional<std::vector<std::string>> bearers;    // Modem.Bearers
    std::optional<std::vector<std::string>> netPorts;   // Modem.Ports of type net
    std::optional<std::uint32_t> quality;               // Modem.SignalQuality, 0…100
    std::optional<std::uint32_t> registration;          // Modem3gpp.RegistrationState
    std::optional<std::string> interfaceName;           // Bearer.Interface
    std::optional<bool> connected;                      // Bearer.Connected
    std::optional<std::string> simIdentifier;           // Sim.SimIdentifier (the ICCID)
    std::optional<std::string> operatorName;            // Sim.OperatorName
};

struct Modem {
    std::vector<std::string> netPorts;
    std::vector<std::string> bearers;  // object paths
    std::string sim;                   // object path; empty without a SIM
    std::optional<std::uint32_t> registration;
    int quality = -1;  // -1 when ModemManager gave none
};

struct Bearer {
    std::string interfaceName;  // empty while it has none
    bool connected = false;
};

struct Sim {
    std::string identifier;  // empty when unknown
    std::string operatorName;
};

// Object paths in the order ModemManager numbers them: ".../Modem/2"
// before ".../Modem/10".
struct NumberedOrder {
    bool operator()(std::string_view a, std::string_view b) const {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    }
    using is_transparent = void;
};

// True for the 3GPP registration states that are roaming:
// MM_MODEM_3GPP_REGISTRATION_STATE_ROAMING (5), _ROAMING_SMS_ONLY (7) and
// _ROAMING_CSFB_NOT_PREFERRED (10).
bool isRoaming(std::uint32_t registrationState);

// ModemManager's modems, bearers and SIMs as far as the accounting needs
// them, and the bus name of the ModemManager that said so.
class ModemState {
  public:
    using Modems = std::map<std::string, Modem, NumberedOrder>;

    // How much of an interface's properties an update holds.
    enum class Holding {
        all,      // every property (a reading, an object added): makes the object
        changes,  // those that changed: for an object known already
    };

    // Takes what `path`'s interface of `kind` says. An update that holds
    // all makes the object when it is new: a modem by either of its
    // interfaces, a bearer or a SIM by its own (up to the bounds above).
    void apply(const std::string& path,
               ModemInterface kind,
               const PropertyUpdate& update,
               Holding holding);
    // The interface of `path` went away: a modem without its Modem
    // interface, a bearer or a SIM is forgotten.
    void remove(const std::string& path, ModemInterface kind);
    // Forgets what no modem names any more (a bearer taken away, the SIM
    // that was swapped out).
    void forgetUnnamed();

    // The bearers and SIMs that modems name and whose properties are not
    // known yet, each with its interface.
    std::vector<std::pair<std::string, ModemInterface>> unread() const;
    // A bearer or SIM whose properties could not be read: known as empty,
    // so that it is not asked for again.
    void markUnreadable(const std::string& path, ModemInterface kind);

    // The quality of the first modem, in ModemManager's numbering, that
    // has one; -1 for none.
    int firstModemQuality() const;

    const Modems& modems() const { return modems_; }
    const Bearer* bearer(const std::string& path) const;
    const Sim* sim(const std::string& path) const;

    // The unique bus name of ModemManager's connection, whose signals
    // alone count; empty when it is not known.
    const std::string& owner() const { return owner_; }
    void setOwner(std::string owner) { owner_ = std::move(owner); }

  private:
    Modem* modemFor(const std::string& path, Holding holding);
    template <typename Object>
    Object* objectFor(std::map<std::string, Object>& objects, const std::string& path, Holding holding);
    std::size_t objectCount() const { return bearers_.size() + sims_.size(); }

    Modems modems_;
    std::map<std::string, Bearer> bearers_;
    std::map<std::string, Sim> sims_;
    std::string owner_;
};

}  // namespace telephony
