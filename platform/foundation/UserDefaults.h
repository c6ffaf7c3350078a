#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "PropertyList.h"

namespace platform {

class DeviceRoot;

// A process's user defaults: one property-list file per domain, loaded on
// first use, changed in memory, and written atomically by synchronize().
class UserDefaults {
  public:
    explicit UserDefaults(std::filesystem::path file);

    // The defaults of `domain` on a device: its file in the mobile user's
    // preferences folder.
    static std::filesystem::path fileForDomain(const DeviceRoot& root, const std::string& domain);

    bool boolForKey(const std::string& key);
    std::int64_t integerForKey(const std::string& key);
    void setBool(bool value, const std::string& key);
    void setInteger(std::int64_t value, const std::string& key);
    void setFloat(float value, const std::string& key);

    // Writes the defaults to their file when anything changed since the last
    // write. False when the write failed; the changes stay pending then.
    bool synchronize();

    const std::filesystem::path& file() const { return file_; }

  private:
    plist_t dictionary();
    void setValue(const std::string& key, plist_t value);

    std::filesystem::path file_;
    PlistPtr values_;
    bool dirty_ = false;
};

}  // namespace platform
