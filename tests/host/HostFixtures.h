#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ChildProcess.h"
#include "store/DataController.h"
#include "ledger/NSDate+String.h"
#include "NetworkNamespace.h"
#include "StoreFixture.h"
#include "TestDeviceRoot.h"
#include "WidgetSettings.h"
#include "foundation/PropertyList.h"

namespace testing_support {

inline constexpr const char* kHostDatabase = "/var/mobile/Library/Quibbet/quibbet.sqlite";

// One tick of widget-host without views on `root`: the first start, which
// makes the database from the template and stores the baseline. True when
// it exited 0.
inline bool runHostOnce(const TestDeviceRoot& root,
                        const std::vector<std::pair<std::string, std::string>>& environment = {}) {
    return runProgramWithOutput(
               {QUIBBET_WIDGET_HOST, "--root", root.path().string(), "--ticks", "1", "--no-view"},
               environment)
               .status == 0;
}

// Gives today's row of the host's database these kilobytes.
inline void setTodaysFigures(const TestDeviceRoot& root, long long downKb, long long upKb) {
    RawDatabase(root.resolve(kHostDatabase))
        .exec("UPDATE entries SET kbDownload = " + std::to_string(downKb) +
              ", kbUpload = " + std::to_string(upKb) +
              " WHERE day=" + std::to_string(quibbet::dayKeyOf(platform::SystemClock().now())));
}

// Writes the settings file with one integer setting.
inline void writeSetting(const TestDeviceRoot& root, const char* key, std::uint64_t value) {
    writeWidgetSettings(root.device(), {{key, static_cast<std::int64_t>(value)}});
}

// The kernel's readings of the near side of a veth link, taken with the
// widget's own sampler from inside the link's namespace.
class KernelCounters {
  public:
    explicit KernelCounters(const VethLink& link)
        : link_(link),
          sampler_(root_.device(),
                   std::make_shared<platform::UserDefaults>(root_.resolve("/defaults.plist")),
                   std::make_shared<quibbet::NetlinkInterfaceSource>(),
                   std::make_shared<platform::SystemClock>()) {}

    quibbet::CounterReadings read() const {
        std::optional<quibbet::CounterReadings> reading;
        VethLink::runInNamespace(link_.nearNamespace(),
                                 [&] { reading = sampler_.sampleDataCounters(); });
        return reading.value_or(quibbet::CounterReadings{-1, -1});
    }

  private:
    const VethLink& link_;
    TestDeviceRoot root_{false};
    const quibbet::DataController sampler_;
};

}  // namespace testing_support
