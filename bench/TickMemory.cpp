// Memory over many ticks: 10 000 accounting ticks of a started controller
// (no timer: called back to back), and the resident memory before and after.

#include <cstdio>
#include <fstream>
#include <string>

#include "TestDeviceRoot.h"
#include "foundation/RunLoop.h"
#include "quibbetController.h"

namespace {

long residentKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    const int ticks = argc > 1 ? std::stoi(argv[1]) : 10000;
    testing_support::TestDeviceRoot root;
    GMainContext* context = g_main_context_new();
    auto runLoop = std::make_shared<platform::RunLoop>(context);
    auto controller = quibbet::quibbetController::init(
        {{root.device(), std::make_shared<platform::UserDefaults>(root.resolve("/defaults.plist")),
          runLoop},
         std::make_shared<quibbet::IfaddrsInterfaceSource>(),
         std::make_shared<platform::SystemClock>(),
         false,
         std::make_shared<ui::Application>([](const auto&) { return true; })});
    // Warm up: the first ticks load what every later one reuses.
    for (int i = 0; i < 200; ++i)
        controller->repeatThisFunction();
    const long before = residentKb();
    for (int i = 0; i < ticks; ++i)
        controller->repeatThisFunction();
    const long after = residentKb();
    std::printf("resident memory: %ld kB after warm-up, %ld kB after %d more ticks (%+ld kB)\n",
                before, after, ticks, after - before);
    controller->timer()->invalidate();
    return after - before > 256 ? 1 : 0;
}
