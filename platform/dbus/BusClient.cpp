#include "dbus/BusClient.h"

namespace platform::dbus {

BusClient::BusClient(AddressSource address, std::chrono::milliseconds budget)
    : address_(std::move(address)), budget_(budget) {}

CallStatus BusClient::call(const MethodCall& call, ReceivedMessage& reply) {
    if (failuresInARow_ >= kFailuresBeforeBackOff) {
        if (++skippedSinceTry_ < kBackOffEvery)
            return CallStatus::skipped;
        skippedSinceTry_ = 0;
    }
    const CallStatus status = attempt(call, reply);
    if (answered(status)) {
        failuresInARow_ = 0;
        skippedSinceTry_ = 0;
    } else if (failuresInARow_ < kFailuresBeforeBackOff) {
        ++failuresInARow_;
    }
    return status;
}

CallStatus BusClient::attempt(const MethodCall& call, ReceivedMessage& reply) {
    const Deadline deadline(budget_);
    const bool kept = connection_.has_value();
    if (kept) {
        const CallStatus status = connection_->call(call, deadline, reply);
        if (answered(status))
            return status;
        connection_.reset();
        // Only a hang-up is worth a fresh connection now: after a timeout
        // the budget is spent.
        if (status != CallStatus::broken || deadline.passed())
            return status;
    }
    const auto address = address_();
    if (!address)
        return CallStatus::unreachable;
    CallStatus why = CallStatus::unreachable;
    connection_ = BusConnection::open(*address, deadline, why);
    if (!connection_)
        return why;
    const CallStatus status = connection_->call(call, deadline, reply);
    if (!answered(status))
        connection_.reset();
    return status;
}

}  // namespace platform::dbus
