/*
 * Keeps one bus connection across calls and decides when to try, retry or hold off. call() wraps
 * its one request as steps for exchange(), which applies the back-off and counts failures;
 * attempt() runs the steps on the kept connection or on one that connect() makes, whose match
 * rules are in place before any step runs. takeSignals() stands apart: it neither connects nor
 * touches the failure counts.
 */
#include "dbus/BusClient.h"

#include "dbus/MessageWriter.h"

namespace platform::dbus {

namespace {

MethodCall addMatch(const std::string& rule) {
    MethodCall call;
    call.destination = "org.freedesktop.DBus";
    call.path = "/org/freedesktop/DBus";
    call.interface = "org.freedesktop.DBus";
    call.member = "AddMatch";
    call.signature = "s";
    MessageWriter body;
    body.writeString(rule);
    call.body = body.take();
    return call;
}

}  // namespace

BusClient::BusClient(AddressSource address,
                     std::chrono::milliseconds budget,
                     std::vector<std::string> matchRules)
    : address_(std::move(address)), budget_(budget), matchRules_(std::move(matchRules)) {}

// The steps may run twice in one call, so `reply` can be written twice; the last run's answer
// stands.
CallStatus BusClient::call(const MethodCall& call, ReceivedMessage& reply) {
    return exchange([&](BusConnection& connection, const Deadline& deadline) {
        return connection.call(call, deadline, reply);
    });
}

CallStatus BusClient::exchange(const Exchange& steps) {
    if (failuresInARow_ >= kFailuresBeforeBackOff) {
        // After 3 failures the next 11 calls are skipped and the 12th goes through; if that fails
        // too, another 11 are skipped.
        if (++skippedSinceTry_ < kBackOffEvery)
            return CallStatus::skipped;
        skippedSinceTry_ = 0;
    }
    const CallStatus status = attempt(steps);
    if (answered(status)) {
        failuresInARow_ = 0;
        skippedSinceTry_ = 0;
    } else if (failuresInARow_ < kFailuresBeforeBackOff) {
        ++failuresInARow_;
    }
    return status;
}

CallStatus BusClient::takeSignals(std::vector<ReceivedMessage>& signals, bool& lost) {
    signals.clear();
    lost = false;
    if (!connection_)
        return CallStatus::unreachable;
    const CallStatus status = connection_->takeSignals(signals, lost);
    // Signals read before the break stay in `signals` for the caller.
    if (status != CallStatus::replied)
        connection_.reset();
    return status;
}

CallStatus BusClient::attempt(const Exchange& steps) {
    // One deadline spans the first try, the reconnection and the second try.
    const Deadline deadline(budget_);
    if (connection_) {
        const CallStatus status = steps(*connection_, deadline);
        if (answered(status))
            return status;
        connection_.reset();
        // Only a hang-up is worth a fresh connection now: after a timeout
        // the budget is spent.
        if (status != CallStatus::broken || deadline.passed())
            return status;
    }
    const CallStatus connected = connect(deadline);
    if (connected != CallStatus::replied)
        return connected;
    const CallStatus status = steps(*connection_, deadline);
    if (!answered(status))
        connection_.reset();
    return status;
}

CallStatus BusClient::connect(const Deadline& deadline) {
    // Asked anew for each connection, so a changed address is picked up.
    const auto address = address_();
    if (!address)
        return CallStatus::unreachable;
    CallStatus why = CallStatus::unreachable;
    connection_ = BusConnection::open(*address, deadline, why, !matchRules_.empty());
    if (!connection_)
        return why;
    // Counted before the rules are accepted, so the number moves on even when the bus refuses one.
    ++connectionNumber_;
    const CallStatus subscribed = addMatches(deadline);
    if (subscribed != CallStatus::replied)
        connection_.reset();
    return subscribed;
}

CallStatus BusClient::addMatches(const Deadline& deadline) {
    if (matchRules_.empty())
        return CallStatus::replied;
    std::vector<MethodCall> calls;
    for (const std::string& rule : matchRules_)
        calls.push_back(addMatch(rule));
    std::vector<ReceivedMessage> replies;
    // An error reply still counts as `replied` here, so each reply's type is checked below.
    const CallStatus status = connection_->callAll(calls, deadline, replies);
    if (status != CallStatus::replied)
        return status;
    // A bus that refuses a rule would leave us deaf to what the rule asks
    // for: no connection to keep.
    for (const ReceivedMessage& reply : replies)
        if (reply.type != MessageType::methodReturn)
            return CallStatus::unreachable;
    return CallStatus::replied;
}

}  // namespace platform::dbus
