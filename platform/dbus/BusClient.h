#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "dbus/BusAddress.h"
#include "dbus/BusConnection.h"

namespace platform::dbus {

// Calls methods on one bus over a connection kept between calls. Each call
// as a whole (reconnecting included) is bounded by the client's budget. A
// connection that fails is dropped; a kept one that turns out broken (the
// bus restarted) is replaced within the same call. After a few calls in a
// row without an answer the client tries only every so many calls, so a
// dead bus costs next to nothing each time.
class BusClient {
  public:
    using AddressSource = std::function<std::optional<BusAddress>()>;

    static constexpr std::chrono::milliseconds kDefaultBudget{200};
    static constexpr int kFailuresBeforeBackOff = 3;
    static constexpr int kBackOffEvery = 12;

    explicit BusClient(AddressSource address, std::chrono::milliseconds budget = kDefaultBudget);

    // The call's outcome; `reply` holds the answer when it is `replied` or
    // `errorReply`. `skipped` while backing off.
    CallStatus call(const MethodCall& call, ReceivedMessage& reply);

    bool connected() const { return connection_.has_value(); }
    int failuresInARow() const { return failuresInARow_; }

  private:
    CallStatus attempt(const MethodCall& call, ReceivedMessage& reply);

    AddressSource address_;
    std::chrono::milliseconds budget_;
    std::optional<BusConnection> connection_;
    int failuresInARow_ = 0;
    int skippedSinceTry_ = 0;
};

}  // namespace platform::dbus
