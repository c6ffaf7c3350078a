#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/DeviceRoot.h"
#include "foundation/NativeLibrary.h"
#include "store/DataController.h"
#include "telephony/CoreTelephony.h"

namespace quibbet {

// Which modem, SIM and roaming state each link belongs to, as ModemManager
// tells the telephony library over its kept bus connection. The library's
// answer comes from its cache, kept up to date by ModemManager's signals,
// so a tick asks nothing of the bus unless the links changed. The library
// stays loaded for the host's life. Without it, or without ModemManager,
// every link is "unknown" and the accounting goes on unchanged.
class ModemLinkDirectory final : public LinkOwners {
  public:
    explicit ModemLinkDirectory(const platform::DeviceRoot& root);

    void refresh(bool linksChanged) override;
    UsageKey keyFor(const std::string& link) const override;
    std::vector<std::string> modemLinks() const override;
    std::vector<SimRecord> sims() const override;

    // The links as the last refresh found them; empty when nothing is
    // known (no library, no bus, no answer yet).
    const std::vector<CTModemLink>& links() const { return links_; }

  private:
    // Room for the links of eight modems of four bearers and four ports.
    static constexpr int kMostLinks = 64;

    std::optional<platform::NativeLibrary> library_;
    telephony::CTGetModemLinksFunction* read_ = nullptr;
    // The room the library answers into, and the links of its last
    // answer: both made once, so that a tick allocates nothing here.
    std::vector<CTModemLink> answer_;
    std::vector<CTModemLink> links_;
    bool readAgainDue_ = false;
};

}  // namespace quibbet
