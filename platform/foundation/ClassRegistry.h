#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "DeviceRoot.h"
#include "Log.h"
#include "NSObject.h"

namespace platform {

class RunLoop;
class UserDefaults;

// What the process gives every object it creates by class name: the device
// root, the process's standard user defaults and its main run loop; for
// benchmarks and tests only, a shorter interval for the widget's repeating
// timer (empty: the widget's own); and the process's log (silent when
// none is given).
struct ProcessEnvironment {
    DeviceRoot root;
    std::shared_ptr<UserDefaults> standardUserDefaults;
    std::shared_ptr<RunLoop> mainRunLoop;
    std::optional<double> timerIntervalSecs{};
    std::shared_ptr<const Log> log = Log::silent();
};

// Finding a class by its name at run time: plug-ins register their classes
// when they are loaded, the host registers its own, and either side creates
// objects or asks for shared instances by name. One registry per process.
class ClassRegistry {
  public:
    using Factory = std::function<std::shared_ptr<NSObject>(const ProcessEnvironment&)>;

    static ClassRegistry& shared();

    // False when the name is taken already; the first registration stays.
    bool registerClass(const std::string& name, Factory factory);
    // A new object of the named class; null for an unknown name.
    std::shared_ptr<NSObject> create(const std::string& name,
                                     const ProcessEnvironment& environment) const;

    // The `sharedInstance` of a class, as a host provides for its own classes.
    void setSharedInstance(const std::string& name, std::shared_ptr<NSObject> instance);
    std::shared_ptr<NSObject> sharedInstance(const std::string& name) const;
    void removeSharedInstance(const std::string& name);

  private:
    mutable std::mutex mutex_;
    std::map<std::string, Factory> factories_;
    std::map<std::string, std::shared_ptr<NSObject>> sharedInstances_;
};

}  // namespace platform
