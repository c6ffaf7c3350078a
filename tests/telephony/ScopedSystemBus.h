/*
 * Replaces DBUS_SYSTEM_BUS_ADDRESS in the constructor and puts the earlier value back in the
 * destructor, so nested owners must end in reverse order.
 */
#pragma once

#include <cstdlib>
#include <string>

namespace telephony_testing {

// Points the system bus at `address` for the owner's life.
class ScopedSystemBus {
  public:
    explicit ScopedSystemBus(const std::string& address) {
        // The value is copied before setenv, which may invalidate the pointer getenv returned.
        if (const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS"))
            saved_ = old;
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    }
    ~ScopedSystemBus() {
        if (saved_.empty())
            ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        else
            ::setenv("DBUS_SYSTEM_BUS_ADDRESS", saved_.c_str(), 1);
    }
    ScopedSystemBus(const ScopedSystemBus&) = delete;
    ScopedSystemBus& operator=(const ScopedSystemBus&) = delete;

  private:
    std::string saved_;
};

}  // namespace telephony_testing
