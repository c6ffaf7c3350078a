#pragma once

#include <memory>
#include <optional>
#include <string>

#include "foundation/ClassRegistry.h"
#include "foundation/DeviceRoot.h"
#include "preferences/PSListController.h"

namespace settings {

// A settings pane found by its "prefs://ID" address: the entry file
// System/Library/Settings/Panes/ID.plist names its bundle; the bundle's
// principal class is the pane's list controller, which gives its rows.
class SettingsPane {
  public:
    // Opens the pane; empty with `error` set when the address is unknown or
    // the bundle cannot be loaded.
    static std::optional<SettingsPane> open(const platform::ProcessEnvironment& environment,
                                            const std::string& address,
                                            std::string& error);

    const std::string& title() const { return title_; }
    const preferences::SpecifierList& rows() const { return *rows_; }
    // The row that stores `key`; null when none does.
    std::shared_ptr<preferences::PSSpecifier> rowForKey(const std::string& key) const;

    // What the row holds now: the stored value, else its default.
    std::optional<preferences::PreferenceValue> currentValue(
        const preferences::PSSpecifier& row) const;
    bool setValue(const preferences::PSSpecifier& row,
                  const preferences::PreferenceValue& value) const;

  private:
    platform::DeviceRoot root_{"/"};
    std::string title_;
    std::shared_ptr<preferences::PSListController> controller_;
    std::shared_ptr<preferences::SpecifierList> rows_;
};

// The pane name of a "prefs://ID" address, if it is one (ID of letters,
// digits, dots, dashes and underscores only, so that it names a file and
// never a path).
std::optional<std::string> paneIdOf(const std::string& address);

}  // namespace settings
