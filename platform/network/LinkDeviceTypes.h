#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "network/LinkInfo.h"

namespace platform {

// DEVTYPE of a link's uevent in sysfs (`SYSFS/class/net/NAME/uevent`): "wwan"
// for a modem's link (qmi_wwan, cdc_mbim, the wwan framework), "bridge",
// "vlan" …; "" when the device has none. nullopt when the entry cannot be
// read, or is not that link: sysfs shows the links of the namespace it was
// mounted in, which need not be the caller's, so the entry counts only when
// its IFINDEX is `ifindex`.
std::optional<std::string> readLinkDeviceType(const std::filesystem::path& sysfsRoot,
                                              const std::string& name,
                                              int ifindex);

// The device types of a namespace's links, each read once from sysfs while
// the link keeps its index and name. A link's type cannot change while it
// lives, but an index and name can be taken by a new link once the old one
// is gone: the owner forgets a link when it hears it was removed, and every
// link when it may have missed that.
class LinkDeviceTypes {
  public:
    explicit LinkDeviceTypes(std::filesystem::path sysfsRoot) : sysfsRoot_(std::move(sysfsRoot)) {}

    // The link's type, read on the first ask; "" when unknown. An entry
    // that could not be read is asked again next time.
    const std::string& typeOf(int ifindex, const std::string& name);
    // The type already known for the link, without reading; "" when none.
    const std::string& knownTypeOf(int ifindex, const std::string& name) const;
    // Gives each link its type, and forgets the links that are not among
    // them (gone, or known by another name now).
    void fill(std::vector<LinkInfo>& links);
    // Drops what is known of every link with this index.
    void forget(int ifindex);
    void forgetAll() { known_.clear(); }
    // Reads of sysfs so far (each a file opened and read).
    int reads() const { return reads_; }

  private:
    std::filesystem::path sysfsRoot_;
    std::map<std::pair<int, std::string>, std::string> known_;
    int reads_ = 0;
};

}  // namespace platform
