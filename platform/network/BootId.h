#pragma once

#include <string>

namespace platform {

// The kernel's random identity of the present boot
// (/proc/sys/kernel/random/boot_id); empty when it cannot be read. Two
// readings differ exactly when the machine restarted in between, which
// resets every link counter.
std::string kernelBootId();

}  // namespace platform
