#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "RowDescription.h"
#include "foundation/NSObject.h"

namespace preferences {

// The controller of a settings pane: it answers the rows of its page.
// Subclasses load them from a row list in their bundle.
class PSListController : public platform::NSObject {
  public:
    // `bundle` is the folder of the pane's bundle.
    explicit PSListController(std::filesystem::path bundle);

    // The page's rows; the base answers what `_specifiers` holds.
    virtual std::shared_ptr<SpecifierList> specifiers() { return _specifiers; }

    // Forgets the rows, as on a reload of the page.
    void reloadSpecifiers() { _specifiers.reset(); }

    // Reads "<name>.plist" from the controller's bundle: a dictionary whose
    // "items" array holds one dictionary per row. Null when it is missing or
    // holds no rows.
    std::shared_ptr<SpecifierList> loadSpecifiersFromPlistName(const std::string& name,
                                                               NSObject* target);

    const std::filesystem::path& bundlePath() const { return bundle_; }
    // How often a row list was read (what a page costs).
    int rowListReads() const { return rowListReads_; }

  protected:
    std::shared_ptr<SpecifierList> _specifiers;

  private:
    std::filesystem::path bundle_;
    int rowListReads_ = 0;
};

}  // namespace preferences
