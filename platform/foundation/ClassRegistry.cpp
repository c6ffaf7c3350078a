/*
 * Keeps two independent maps by class name, one of factories and one of shared instances, both
 * guarded by one mutex.
 */
#include "ClassRegistry.h"

namespace platform {

ClassRegistry& ClassRegistry::shared() {
    // Lives in the shared foundation library, so the host and every plug-in
    // it loads see the same one.
    static ClassRegistry registry;
    return registry;
}

bool ClassRegistry::registerClass(const std::string& name, Factory factory) {
    const std::lock_guard lock(mutex_);
    // emplace leaves an existing entry alone and reports false in `second`.
    return factories_.emplace(name, std::move(factory)).second;
}

std::shared_ptr<NSObject> ClassRegistry::create(const std::string& name,
                                                const ProcessEnvironment& environment) const {
    Factory factory;
    {
        const std::lock_guard lock(mutex_);
        const auto found = factories_.find(name);
        if (found == factories_.end())
            return nullptr;
        // The factory is copied so that it can run after the lock is released; one that calls back
        // into the registry would otherwise lock the same non-recursive mutex twice.
        factory = found->second;
    }
    return factory(environment);
}

void ClassRegistry::setSharedInstance(const std::string& name, std::shared_ptr<NSObject> instance) {
    const std::lock_guard lock(mutex_);
    // Unlike registerClass, this replaces an earlier entry.
    sharedInstances_[name] = std::move(instance);
}

std::shared_ptr<NSObject> ClassRegistry::sharedInstance(const std::string& name) const {
    const std::lock_guard lock(mutex_);
    const auto found = sharedInstances_.find(name);
    // The caller gets its own reference, so the object outlives a later removal.
    return found == sharedInstances_.end() ? nullptr : found->second;
}

void ClassRegistry::removeSharedInstance(const std::string& name) {
    const std::lock_guard lock(mutex_);
    sharedInstances_.erase(name);
}

}  // namespace platform
