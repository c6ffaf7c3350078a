#pragma once

#include <functional>
#include <optional>
#include <string>

#include "RowDescription.h"
#include "foundation/DeviceRoot.h"

namespace preferences {

// A preferences domain's file, as the settings program writes it: one key
// changed at a time, every other key kept, and the file replaced atomically
// so that a reader (the widget) never sees half a file.
class DefaultsDomain {
  public:
    DefaultsDomain(const platform::DeviceRoot& root, const std::string& domain);

    std::optional<PreferenceValue> valueForKey(const std::string& key) const;
    // Reads the file, changes the one key, writes it back. `beforeRename`
    // runs after the new file is on disk and before it takes the old one's
    // place (a crash there leaves the old file whole).
    bool setValue(const std::string& key,
                  const PreferenceValue& value,
                  const std::function<void()>& beforeRename = nullptr) const;

    const std::filesystem::path& file() const { return file_; }

  private:
    std::filesystem::path file_;
};

}  // namespace preferences
