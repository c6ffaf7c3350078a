/*
 * Keeps one property-list dictionary in memory between its file and the typed getters and setters.
 * Each access goes through dictionary(), which loads the file on first use; setters change only
 * memory and mark it dirty, and synchronize() writes the whole dictionary back.
 */
#include "UserDefaults.h"

#include "DeviceRoot.h"

namespace platform {

UserDefaults::UserDefaults(std::filesystem::path file) : file_(std::move(file)) {}

std::filesystem::path UserDefaults::fileForDomain(const DeviceRoot& root,
                                                  const std::string& domain) {
    return root.resolve("/var/mobile/Library/Preferences") / (domain + ".plist");
}

plist_t UserDefaults::dictionary() {
    // An empty dictionary stands in when the read yields none, so callers always have one to look
    // up in or add to.
    if (!values_) {
        values_ = readPropertyListDictionary(file_);
        if (!values_)
            values_.reset(plist_new_dict());
    }
    return static_cast<plist_t>(values_.get());
}

void UserDefaults::setValue(const std::string& key, plist_t value) {
    // The dictionary takes ownership of `value`, so the caller must not free it.
    plist_dict_set_item(dictionary(), key.c_str(), value);
    dirty_ = true;
}

bool UserDefaults::boolForKey(const std::string& key) {
    return boolValueOf(dictionaryValue(dictionary(), key));
}

std::int64_t UserDefaults::integerForKey(const std::string& key) {
    return integerValueOf(dictionaryValue(dictionary(), key));
}

void UserDefaults::setBool(bool value, const std::string& key) {
    setValue(key, plist_new_bool(value ? 1 : 0));
}

void UserDefaults::setInteger(std::int64_t value, const std::string& key) {
    setValue(key, plist_new_uint(static_cast<std::uint64_t>(value)));
}

void UserDefaults::setFloat(float value, const std::string& key) {
    setValue(key, plist_new_real(static_cast<double>(value)));
}

bool UserDefaults::synchronize() {
    if (!dirty_)
        return true;
    if (!writePropertyListFile(file_, dictionary()))
        return false;
    // Cleared only after a successful write, so that a failed one is tried again by the next call.
    dirty_ = false;
    return true;
}

}  // namespace platform
