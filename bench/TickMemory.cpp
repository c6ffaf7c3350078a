// Memory over many ticks: 10 000 accounting ticks of a started controller
// (no timer: called back to back), and the resident memory before and after.

#include <cstdio>
#include <fstream>
#include <string>

#include "StartedController.h"
#include "TestDeviceRoot.h"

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
    const benchmarks::StartedController controller(root);
    // Warm up: the first ticks load what every later one reuses.
    for (int i = 0; i < 200; ++i)
        controller->repeatThisFunction();
    const long before = residentKb();
    for (int i = 0; i < ticks; ++i)
        controller->repeatThisFunction();
    const long after = residentKb();
    std::printf("resident memory: %ld kB after warm-up, %ld kB after %d more ticks (%+ld kB)\n",
                before, after, ticks, after - before);
    return after - before > 256 ? 1 : 0;
}
