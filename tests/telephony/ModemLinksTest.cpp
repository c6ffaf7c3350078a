// The telephony library against a ModemManager of the test's own on a
// private system bus: the links it names, their SIMs and roaming, and what
// each reading costs ModemManager.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "BadBusPeer.h"
#include "ModemManagerStandIn.h"
#include "PrivateDbusDaemon.h"
#include "ScopedSystemBus.h"
#include "TelephonyLibrary.h"
#include "TestDeviceRoot.h"

namespace {

using telephony_testing::ScopedSystemBus;
using telephony_testing::TelephonyLibrary;
using testing_support::ModemManagerStandIn;
using testing_support::PrivateDbusDaemon;
using Clock = std::chrono::steady_clock;
using telephony_testing::kReadingBound;

// Interface and member joined by a dot, the form in which methodCalls() is asked for the count of
// one method.
constexpr const char* kGetManagedObjects = "org.freedesktop.DBus.ObjectManager.GetManagedObjects";
constexpr const char* kGetAll = "org.freedesktop.DBus.Properties.GetAll";
constexpr const char* kGermanSim = "8949226100012345678";
constexpr const char* kBritishSim = "8944110065432109876";
constexpr const char* kTravelSim = "8988247000001122334";
// The machine's ID as 16 bytes (empty without one), read here on its own.
std::string machineIdBytes() {
    // The first file with a well-formed ID wins. A missing file leaves text empty, so it fails the
    // length test and the next path is tried.
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::ifstream file(path);
        std::string text;
        std::getline(file, text);
        if (text.size() != 32 || text.find_first_not_of("0123456789abcdef") != std::string::npos)
            continue;
        std::string bytes;
        // Two hex digits make one byte, so "a1" becomes 0xa1. The check above has let only hex
        // digits through, so stoi cannot throw.
        for (std::size_t i = 0; i < 32; i += 2)
            bytes += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
        return bytes;
    }
    return {};
}

// What the library should give for a SIM: HMAC-SHA256 keyed with the
// machine's ID, as GLib computes it, cut to 12 digits.
std::string expectedSimKey(const std::string& iccid) {
    // No SIM means no key at all, not the hash of an empty number.
    if (iccid.empty())
        return {};
    const std::string key = machineIdBytes();
    const std::string message = "quibbet-sim:" + iccid;
    gchar* digest = g_compute_hmac_for_data(
        G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(key.data()), key.size(),
        reinterpret_cast<const guchar*>(message.data()), message.size());
    // GLib returns 64 lower-case hex digits in memory the caller owns, so they are copied before
    // being freed. The 12 digits kept stand for 6 bytes of the hash.
    std::string hex(digest);
    g_free(digest);
    return hex.substr(0, 12);
}

// A link as a test states it, with the full ICCID; described() turns that into the key and last
// digits the library is expected to give.
struct ExpectedLink {
    int modem;
    std::string interfaceName;
    bool connected;
    std::string iccid;
    std::string operatorName;
    bool roaming = false;
};

// Both overloads of described() end here, so found and expected links are compared as lines of the
// same form and a failure prints them readably.
std::string describe(int modem,
                     const std::string& name,
                     bool connected,
                     const std::string& key,
                     const std::string& lastDigits,
                     const std::string& operatorName,
                     bool roaming) {
    std::ostringstream text;
    text << "modem " << modem << " " << name << (connected ? " connected" : " idle") << " sim "
         << (key.empty() ? "unknown" : key) << " …" << lastDigits << " '" << operatorName << "'"
         << (roaming ? " roaming" : " home");
    return text.str();
}

// The library's flags are integers; any value but 0 counts as true.
std::vector<std::string> described(const std::vector<CTModemLink>& links) {
    std::vector<std::string> lines;
    for (const CTModemLink& link : links)
        lines.push_back(describe(link.modemNumber, link.interfaceName, link.bearerConnected != 0,
                                 link.simKey, link.simLastDigits, link.operatorName,
                                 link.roaming != 0));
    return lines;
}

// The size check guards the substr: for an ICCID under four digits, size() - 4 would wrap around
// and substr would throw. A short or empty number is used whole.
std::vector<std::string> described(const std::vector<ExpectedLink>& links) {
    std::vector<std::string> lines;
    for (const ExpectedLink& link : links)
        lines.push_back(describe(link.modem, link.interfaceName, link.connected,
                                 expectedSimKey(link.iccid),
                                 link.iccid.size() >= 4 ? link.iccid.substr(link.iccid.size() - 4)
                                                        : link.iccid,
                                 link.operatorName, link.roaming));
    return lines;
}

// A private system bus with the stand-in as ModemManager, and a copy of
// the library of the test's own.
class ModemManagerOnTheBus : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!PrivateDbusDaemon::available())
            GTEST_SKIP() << "needs dbus-daemon";
        if (!ModemManagerStandIn::available())
            GTEST_SKIP() << "needs python3-dbus and python3-gi";
        ASSERT_TRUE(library_.isLoaded()) << "the library lacks an entry point";
        ASSERT_TRUE(daemon_.start()) << "the bus did not start";
        ASSERT_TRUE(modemManager_.start()) << "the stand-in did not start";
    }

    // An empty optional becomes the single line "unknown", which keeps "could not be read" apart
    // from an empty list, meaning "read, and there is no link".
    std::vector<std::string> links(unsigned flags = 0) {
        const auto links = library_.links(flags);
        if (!links)
            return {"unknown"};
        return described(*links);
    }

    // In order: modem number, net ports, ICCID, operator name, registration state (1 is home) and
    // signal quality.
    ModemManagerStandIn::Modem germanModem() {
        return {0, {"wwan0"}, kGermanSim, "Telekom.de", 1, 60};
    }

    // The order of declaration matters: daemon_ and library_ are built from root_, bus_ and
    // modemManager_ from the daemon's address. The address is handed out before SetUp() starts the
    // daemon. On destruction the library goes first, while the rest still stands.
    testing_support::TestDeviceRoot root_{false};
    PrivateDbusDaemon daemon_{root_.path()};
    ScopedSystemBus bus_{daemon_.address()};
    ModemManagerStandIn modemManager_{daemon_.address()};
    TelephonyLibrary library_{root_};
};

struct BearerOn {
    unsigned modem;
    std::string interfaceName;
};

// The modems and bearers to set up and the links they should give. The lists are compared element
// by element, so the order of expected is part of the check.
struct LinkCase {
    const char* name;
    std::vector<ModemManagerStandIn::Modem> modems;
    std::vector<BearerOn> bearers;
    std::vector<ExpectedLink> expected;
};

void PrintTo(const LinkCase& linkCase, std::ostream* out) {
    *out << linkCase.name;
}

// WithParamInterface rather than TestWithParam, because the base fixture is already a
// ::testing::Test and a second one would make the class ambiguous.
class ModemLinks : public ModemManagerOnTheBus, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(ModemLinks, nameEachInterfaceWithItsModemsSimAndOperator) {
    for (const auto& modem : GetParam().modems)
        modemManager_.addModem(modem);
    // Bearers both before the first reading and after it: the first read
    // finds them, the later ones come from the signals.
    const std::size_t half = GetParam().bearers.size() / 2;
    // With two bearers half is 1, so one connects before the first reading and one after it; with
    // none both loops are idle.
    for (std::size_t i = 0; i < half; ++i)
        modemManager_.connectBearer(GetParam().bearers[i].modem, GetParam().bearers[i].interfaceName);
    // This reading makes the library fetch its picture of ModemManager. Without it the later
    // bearers would be found by a first read too and the signals would go untested.
    EXPECT_NE(links(), std::vector<std::string>{"unknown"});
    for (std::size_t i = half; i < GetParam().bearers.size(); ++i)
        modemManager_.connectBearer(GetParam().bearers[i].modem, GetParam().bearers[i].interfaceName);
    EXPECT_EQ(links(), described(GetParam().expected));
    // Two readings with changes in between, yet the full list of objects was fetched once.
    EXPECT_EQ(modemManager_.methodCalls(kGetManagedObjects), 1u);
}

// Links are sorted by modem number, 2 before 10. Within a modem the connected bearers come first,
// in the order they were connected, followed by net ports without a bearer: ppp0 stands before
// wwan0 in the second case. In the third, wwan0 is both port and bearer and must appear once, as
// connected.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    ModemLinks,
    ::testing::Values(
        LinkCase{"twoModemsWithTwoSims",
                 {{0, {"wwan0"}, kGermanSim, "Telekom.de", 1, 60},
                  {1, {"wwp0s20f0u3i12"}, kBritishSim, "Vodafone UK", 1, 40}},
                 {},
                 {{0, "wwan0", false, kGermanSim, "Telekom.de"},
                  {1, "wwp0s20f0u3i12", false, kBritishSim, "Vodafone UK"}}},
        LinkCase{"bearersOnLinksThatNoPortNames",
                 {{0, {"wwan0"}, kGermanSim, "Telekom.de", 1, 60},
                  {1, {}, kBritishSim, "Vodafone UK", 1, 40}},
                 {{0, "ppp0"}, {1, "usb0"}},
                 {{0, "ppp0", true, kGermanSim, "Telekom.de"},
                  {0, "wwan0", false, kGermanSim, "Telekom.de"},
                  {1, "usb0", true, kBritishSim, "Vodafone UK"}}},
        LinkCase{"aBearerOnTheNetPortIsOneLink",
                 {{3, {"wwan0"}, kGermanSim, "Telekom.de", 1, 60}},
                 {{3, "wwan0"}, {3, "qmimux0"}},
                 {{3, "wwan0", true, kGermanSim, "Telekom.de"},
                  {3, "qmimux0", true, kGermanSim, "Telekom.de"}}},
        LinkCase{"aModemWithoutSim",
                 {{0, {"wwan0"}, "", "", 1, 60}},
                 {},
                 {{0, "wwan0", false, "", ""}}},
        LinkCase{"modemsInModemManagersNumbering",
                 {{10, {"wwan1"}, kBritishSim, "Vodafone UK", 1, 40},
                  {2, {"wwan0"}, kGermanSim, "Telekom.de", 1, 60}},
                 {},
                 {{2, "wwan0", false, kGermanSim, "Telekom.de"},
                  {10, "wwan1", false, kBritishSim, "Vodafone UK"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModemManagerOnTheBus, aSimKeyNeverHoldsTheIccid) {
    modemManager_.addModem(germanModem());
    const auto found = library_.links();
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 1u);
    const std::string key = (*found)[0].simKey;
    EXPECT_EQ(key.size(), 12u);
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos) << key;
    // Slides a window of four over the ICCID: 19 digits give 16 windows, and none of them may
    // occur in the key.
    for (std::size_t at = 0; at + 4 <= std::string(kGermanSim).size(); ++at)
        EXPECT_EQ(key.find(std::string(kGermanSim).substr(at, 4)), std::string::npos)
            << "four digits of the ICCID in a row: " << key;
}

TEST_F(ModemManagerOnTheBus, aSwappedSimShowsItsKeyAtTheNextReadingAfterTheSignal) {
    modemManager_.addModem(germanModem());
    EXPECT_EQ(links(), described({{{0, "wwan0", false, kGermanSim, "Telekom.de"}}}));

    // Every swap is followed by a reading, so each state is seen by itself. An empty ICCID stands
    // for a removed SIM, which must clear key, digits and operator alike.
    modemManager_.swapSim(0, kTravelSim, "Travel SIM");
    EXPECT_EQ(links(), described({{{0, "wwan0", false, kTravelSim, "Travel SIM"}}}));
    modemManager_.swapSim(0, "", "");
    EXPECT_EQ(links(), described({{{0, "wwan0", false, "", ""}}})) << "the SIM taken out";
    modemManager_.swapSim(0, kGermanSim, "Telekom.de");
    EXPECT_EQ(links(), described({{{0, "wwan0", false, kGermanSim, "Telekom.de"}}}))
        << "the first SIM back: its key again";
    // Each new SIM's properties were asked for once; the modem never again.
    EXPECT_EQ(modemManager_.methodCalls(kGetManagedObjects), 1u);
    // One for the SIM of the first reading, one for the travel SIM, none for the empty slot and
    // one for the first SIM on its return, so nothing is kept for a SIM that was taken out.
    EXPECT_EQ(modemManager_.methodCalls(kGetAll), 3u);
}

TEST_F(ModemManagerOnTheBus, aBearerThatDisconnectsLeavesItsLinkAndTheNetPortStays) {
    modemManager_.addModem(germanModem());
    // The returned string identifies the bearer and is needed to disconnect it. No net port is
    // called ppp0, so that link stands and falls with its bearer, whereas wwan0 is a port of the
    // modem and remains as idle.
    const std::string bearer = modemManager_.connectBearer(0, "ppp0");
    EXPECT_EQ(links(), described({{{0, "ppp0", true, kGermanSim, "Telekom.de"},
                                   {0, "wwan0", false, kGermanSim, "Telekom.de"}}}));
    modemManager_.disconnectBearer(bearer);
    EXPECT_EQ(links(), described({{{0, "wwan0", false, kGermanSim, "Telekom.de"}}}));
}

TEST_F(ModemManagerOnTheBus, modemsAddedAndRemovedAreFollowedFromTheSignals) {
    // Reading before any modem exists uses up the single GetManagedObjects call counted at the
    // end, so both modems and the removal can be known only through signals.
    EXPECT_EQ(links(), std::vector<std::string>{}) << "ModemManager without a modem";
    modemManager_.addModem(germanModem());
    modemManager_.addModem({1, {"wwan1"}, kBritishSim, "Vodafone UK", 1, 40});
    EXPECT_EQ(links(), described({{{0, "wwan0", false, kGermanSim, "Telekom.de"},
                                   {1, "wwan1", false, kBritishSim, "Vodafone UK"}}}));
    modemManager_.removeModem(0);
    EXPECT_EQ(links(), described({{{1, "wwan1", false, kBritishSim, "Vodafone UK"}}}));
    // "First" means the lowest number still present: once modem 0 is gone, the 40 of modem 1
    // counts.
    EXPECT_EQ(library_.signalStrength(), 40) << "the first modem now is modem 1";
    EXPECT_EQ(modemManager_.methodCalls(kGetManagedObjects), 1u);
}

struct RoamingCase {
    unsigned registrationState;
    bool roaming;
};

class Roaming : public ModemManagerOnTheBus, public ::testing::WithParamInterface<RoamingCase> {};

TEST_P(Roaming, followsTheRegistrationStateBothWays) {
    modemManager_.addModem(germanModem());
    ASSERT_EQ(links(), described({{{0, "wwan0", false, kGermanSim, "Telekom.de", false}}}));
    // The count over all methods, taken after the first reading has done its asking. Any query
    // made later, whatever the method, breaks the comparison at the end.
    const auto callsBefore = modemManager_.methodCalls();
    modemManager_.setRegistrationState(0, GetParam().registrationState);
    EXPECT_EQ(links(),
              described({{{0, "wwan0", false, kGermanSim, "Telekom.de", GetParam().roaming}}}));
    // Going back to state 1 shows that the flag is cleared as well as set, which matters for the
    // states that roam.
    modemManager_.setRegistrationState(0, 1);
    EXPECT_EQ(links(), described({{{0, "wwan0", false, kGermanSim, "Telekom.de", false}}}))
        << "home again";
    EXPECT_EQ(modemManager_.methodCalls(), callsBefore) << "the signals alone told";
}

// MMModem3gppRegistrationState, every value.
INSTANTIATE_TEST_SUITE_P(States,
                         Roaming,
                         ::testing::Values(RoamingCase{0, false},   // idle
                                           RoamingCase{1, false},   // home
                                           RoamingCase{2, false},   // searching
                                           RoamingCase{3, false},   // denied
                                           RoamingCase{4, false},   // unknown
                                           RoamingCase{5, true},    // roaming
                                           RoamingCase{6, false},   // home, SMS only
                                           RoamingCase{7, true},    // roaming, SMS only
                                           RoamingCase{8, false},   // emergency only
                                           RoamingCase{9, false},   // home, CSFB not preferred
                                           RoamingCase{10, true},   // roaming, CSFB not preferred
                                           RoamingCase{11, false}),  // attached for RLOS
                         [](const auto& info) {
                             // Yields names such as state5, so a failure shows the registration
                             // state at once.
                             return "state" + std::to_string(info.param.registrationState);
                         });

TEST_F(ModemManagerOnTheBus, theSignalQualityFollowsPropertiesChangedWithoutAskingAgain) {
    modemManager_.addModem(germanModem());
    EXPECT_EQ(library_.signalStrength(), 60);
    const auto callsBefore = modemManager_.methodCalls();
    // The values rise, fall and touch both ends of the range. A quality of 0 is a real reading
    // here, although it looks the same as having no modem.
    for (const unsigned quality : {75u, 12u, 100u, 0u, 33u}) {
        modemManager_.setSignalQuality(0, quality);
        EXPECT_EQ(library_.signalStrength(), static_cast<int>(quality));
    }
    // Fifty more readings without any change must keep giving the last value, 33, and still cost
    // no call.
    for (int reading = 0; reading < 50; ++reading)
        ASSERT_EQ(library_.signalStrength(), 33) << "reading " << reading;
    EXPECT_EQ(modemManager_.methodCalls(), callsBefore);
    EXPECT_EQ(modemManager_.methodCalls(kGetManagedObjects), 1u);
}

TEST_F(ModemManagerOnTheBus, readingAgainAsksModemManagerOnceMore) {
    modemManager_.addModem(germanModem());
    EXPECT_EQ(links().size(), 1u);
    // The second plain reading is answered from what the library already holds, so the count below
    // is still 1.
    EXPECT_EQ(links().size(), 1u);
    EXPECT_EQ(modemManager_.methodCalls(kGetManagedObjects), 1u);
    EXPECT_EQ(links(telephony::kCTModemLinksReadAgain).size(), 1u);
    EXPECT_EQ(modemManager_.methodCalls(kGetManagedObjects), 2u);
    // Each full read asks for the properties of the one SIM once, hence two after two reads.
    EXPECT_EQ(modemManager_.methodCalls(kGetAll), 2u) << "the SIM read again too";
}

TEST_F(ModemManagerOnTheBus, aShortArrayGetsTheFirstLinksAndTheWholeCount) {
    // Two net ports and one bearer on a third interface make three links, more than the array
    // below is offered for.
    modemManager_.addModem({0, {"wwan0", "wwan1"}, kGermanSim, "Telekom.de", 1, 60});
    modemManager_.connectBearer(0, "ppp0");
    CTModemLink entries[2];
    // The pattern marks memory the library has not touched. Two entries exist but room for one is
    // announced, so the second works as a guard.
    std::memset(entries, 0x5a, sizeof entries);
    EXPECT_EQ(library_.links(entries, 1, 0), 3);
    EXPECT_STREQ(entries[0].interfaceName, "ppp0");
    EXPECT_EQ(entries[1].interfaceName[0], 0x5a) << "nothing written beyond the room given";
    // No array and no room is a way to ask for the count alone; a negative room is treated like
    // none and still returns 3.
    EXPECT_EQ(library_.links(nullptr, 0, 0), 3);
    EXPECT_EQ(library_.links(entries, -4, 0), 3);
}

TEST_F(ModemManagerOnTheBus, modemManagerStoppingAndStartingAgainIsFollowed) {
    modemManager_.addModem(germanModem());
    EXPECT_EQ(library_.signalStrength(), 60);
    EXPECT_EQ(links().size(), 1u);

    // With ModemManager gone the answer is an empty list, not "unknown": the bus is still there
    // and can tell that nobody owns the name.
    modemManager_.stop();
    EXPECT_EQ(links(), std::vector<std::string>{}) << "no ModemManager: no modem";
    EXPECT_EQ(library_.signalStrength(), 0);

    ASSERT_TRUE(modemManager_.start());
    // Number, port, SIM, state and quality all differ from the first modem, so anything left over
    // from before the stop would show. State 5 is roaming, hence the true in the expected link.
    modemManager_.addModem({4, {"wwan3"}, kBritishSim, "Vodafone UK", 5, 25});
    EXPECT_EQ(links(), described({{{4, "wwan3", false, kBritishSim, "Vodafone UK", true}}}));
    EXPECT_EQ(library_.signalStrength(), 25);
    EXPECT_EQ(modemManager_.methodCalls(kGetManagedObjects), 1u) << "the new one asked once";
}

TEST_F(ModemManagerOnTheBus, aModemManagerThatStallsReadingsCostsTheBudgetAndIsBackedOff) {
    modemManager_.addModem(germanModem());
    // Only GetAll is held back, so the list of objects still arrives but the SIM's properties do
    // not. One missing part is enough to make the whole reading unknown.
    modemManager_.stall({"GetAll"});
    for (int reading = 0; reading < 3; ++reading) {
        const auto start = Clock::now();
        EXPECT_EQ(links(), std::vector<std::string>{"unknown"}) << "reading " << reading;
        EXPECT_LT(Clock::now() - start, kReadingBound) << "reading " << reading;
    }
    // Three readings without an answer: the next eleven ask nothing.
    const unsigned asked = modemManager_.methodCalls(kGetManagedObjects);
    // These ask for the signal strength while the failed ones asked for links: both kinds of
    // reading share one back-off. During it the strength is 0.
    for (int reading = 0; reading < 11; ++reading) {
        const auto start = Clock::now();
        EXPECT_EQ(library_.signalStrength(), 0) << "reading " << reading;
        EXPECT_LT(Clock::now() - start, kReadingBound) << "reading " << reading;
    }
    EXPECT_EQ(modemManager_.methodCalls(kGetManagedObjects), asked);
    // Lifted before the twelfth reading, which is the links() call below; with the stall still on,
    // that attempt would fail too.
    modemManager_.stall({});
    EXPECT_EQ(links(), described({{{0, "wwan0", false, kGermanSim, "Telekom.de"}}}))
        << "every 12th reading tries again";
}

TEST(ModemManagerLaterOn, isFoundFromTheBusesWordThatItCame) {
    if (!PrivateDbusDaemon::available() || !ModemManagerStandIn::available())
        GTEST_SKIP() << "needs dbus-daemon, python3-dbus and python3-gi";
    testing_support::TestDeviceRoot root{false};
    PrivateDbusDaemon daemon{root.path()};
    ASSERT_TRUE(daemon.start());
    const ScopedSystemBus bus(daemon.address());
    TelephonyLibrary library(root);
    // The optional must hold a value, since a bus without ModemManager is a definite answer, and
    // the list in it must be empty.
    const auto none = library.links();
    ASSERT_TRUE(none) << "no ModemManager: known, no link";
    EXPECT_TRUE(none->empty());
    EXPECT_EQ(library.signalStrength(), 0);

    ModemManagerStandIn modemManager(daemon.address());
    ASSERT_TRUE(modemManager.start());
    modemManager.addModem({0, {"wwan0"}, kGermanSim, "Telekom.de", 1, 70});
    // The same library object is used again, so it must have dropped its earlier answer when the
    // name got an owner.
    EXPECT_EQ(library.signalStrength(), 70);
    EXPECT_EQ(modemManager.methodCalls(kGetManagedObjects), 1u);
}

// Runs once for each kind of misbehaving peer. The peer itself takes the place of the bus, so no
// dbus-daemon is needed and nothing is skipped.
class ModemLinksOnBadBus : public ::testing::TestWithParam<telephony_testing::BadBusPeer::Behaviour> {
  protected:
    testing_support::TestDeviceRoot root_{false};
    telephony_testing::BadBusPeer peer_{root_.path() / "bus", GetParam()};
    ScopedSystemBus bus_{peer_.address()};
    TelephonyLibrary library_{root_};
};

TEST_P(ModemLinksOnBadBus, everyReadingIsUnknownWithinTheBudget) {
    // Two readings a round make ten in all, so the limit is checked on repeated failures and not
    // just on the first.
    for (int reading = 0; reading < 5; ++reading) {
        const auto start = Clock::now();
        // Against such a peer the links are unknown, not an empty list. The strength has no way to
        // say so and gives 0.
        EXPECT_FALSE(library_.links()) << "reading " << reading;
        EXPECT_EQ(library_.signalStrength(), 0) << "reading " << reading;
        // Twice the bound, because the clock runs over both readings of the round.
        EXPECT_LT(Clock::now() - start, 2 * kReadingBound) << "reading " << reading;
    }
}

INSTANTIATE_TEST_SUITE_P(Peers,
                         ModemLinksOnBadBus,
                         ::testing::ValuesIn(telephony_testing::kEveryBadBus),
                         telephony_testing::badBusTestName);

}  // namespace
