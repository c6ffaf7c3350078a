#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dbus/BusAddress.h"
#include "dbus/BusConnection.h"

namespace platform::dbus {

// Calls methods on one bus over a connection kept between calls. Each call
// as a whole (reconnecting included) is bounded by the client's budget. A
// connection that fails is dropped; a kept one that turns out broken (the
// bus restarted) is replaced within the same call. After a few calls in a
// row without an answer the client tries only every so many calls, so a
// dead bus costs next to nothing each time.
//
// A client given match rules also listens: each connection it makes asks
// the bus for those signals (AddMatch) before anything else, and keeps
// them for takeSignals.
class BusClient {
  public:
    using AddressSource = std::function<std::optional<BusAddress>()>;
    // Steps that talk over one connection within one deadline.
    using Exchange = std::function<CallStatus(BusConnection&, const Deadline&)>;

    static constexpr std::chrono::milliseconds kDefaultBudget{200};
    static constexpr int kFailuresBeforeBackOff = 3;
    static constexpr int kBackOffEvery = 12;

    explicit BusClient(AddressSource address,
                       std::chrono::milliseconds budget = kDefaultBudget,
                       std::vector<std::string> matchRules = {});

    // The call's outcome; `reply` holds the answer when it is `replied` or
    // `errorReply`. `skipped` while backing off.
    CallStatus call(const MethodCall& call, ReceivedMessage& reply);

    // Runs `steps` on the kept connection (made first when there is none)
    // within one budget, with the back-off and the re-connection of call():
    // what the steps return counts as one call's outcome. When the steps
    // run on a connection made for them, connectionNumber() has moved on:
    // signals sent before it were missed.
    CallStatus exchange(const Exchange& steps);

    // The signals the connection received since the last look (see
    // BusConnection::takeSignals); never waits. `unreachable` when there is
    // no connection; a connection found broken is dropped (`broken`).
    CallStatus takeSignals(std::vector<ReceivedMessage>& signals, bool& lost);

    bool connected() const { return connection_.has_value(); }
    int failuresInARow() const { return failuresInARow_; }
    // Counts the connections made so far; 0 before the first.
    std::uint64_t connectionNumber() const { return connectionNumber_; }

  private:
    CallStatus attempt(const Exchange& steps);
    CallStatus connect(const Deadline& deadline);
    CallStatus addMatches(const Deadline& deadline);

    AddressSource address_;
    std::chrono::milliseconds budget_;
    std::vector<std::string> matchRules_;
    std::optional<BusConnection> connection_;
    std::uint64_t connectionNumber_ = 0;
    int failuresInARow_ = 0;
    int skippedSinceTry_ = 0;
};

}  // namespace platform::dbus
