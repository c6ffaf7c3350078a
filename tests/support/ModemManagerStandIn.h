#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"

typedef struct _GDBusConnection GDBusConnection;

namespace testing_support {

// ModemManager for tests (tests/support/modem-manager-stand-in.py) on a
// bus of the test's own, and the test's hand on it: each change is made,
// and ModemManager's signals about it sent, before the call returns. A
// failed control call throws std::runtime_error (the test fails with its
// message).
class ModemManagerStandIn {
  public:
    struct Modem {
        unsigned number = 0;                // its path: .../Modem/<number>
        std::vector<std::string> netPorts;  // its ports of type net
        std::string iccid;                  // its SIM's; empty for none
        std::string operatorName;
        unsigned registrationState = 1;  // MMModem3gppRegistrationState: home
        unsigned quality = 50;
    };

    explicit ModemManagerStandIn(std::string busAddress);
    ~ModemManagerStandIn();
    ModemManagerStandIn(const ModemManagerStandIn&) = delete;
    ModemManagerStandIn& operator=(const ModemManagerStandIn&) = delete;

    // Whether python3 with dbus-python and GObject introspection is there.
    static bool available();

    // Starts it (again, after stop) and waits until it owns ModemManager's
    // name; false when it did not within 30 s.
    bool start();
    // Ends it and waits until the bus has seen it go.
    void stop();

    // Each returns the object path it made.
    std::string addModem(const Modem& modem);
    void removeModem(unsigned number);
    std::string connectBearer(unsigned modem, const std::string& interfaceName);
    void disconnectBearer(const std::string& bearerPath);
    // Another SIM in the modem (an empty ICCID takes the SIM out).
    std::string swapSim(unsigned modem, const std::string& iccid, const std::string& operatorName);
    void setRegistrationState(unsigned modem, unsigned state);
    void setSignalQuality(unsigned modem, unsigned quality);
    // Calls of these members (GetManagedObjects, GetAll, Get) go unanswered.
    void stall(const std::vector<std::string>& members);

    // The method calls ModemManager's interfaces received, by interface and
    // member ("org.freedesktop.DBus.ObjectManager.GetManagedObjects").
    std::map<std::string, unsigned> methodCalls();
    unsigned methodCalls(const std::string& interfaceAndMember);

    // The unique bus name of the connection that steers it (empty before start).
    std::string controlName() const;

  private:
    struct Call;
    std::string control(const Call& call);
    bool nameOwned();

    std::string address_;
    std::unique_ptr<ChildProcess> process_;
    GDBusConnection* bus_ = nullptr;
};

}  // namespace testing_support
