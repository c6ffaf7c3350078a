/*
 * Reads the boot identity from procfs in one read; a failed open or an empty read gives an empty
 * string.
 */
#include "network/BootId.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>

#include "foundation/UniqueFd.h"

namespace platform {

namespace {

constexpr const char* kBootIdFile = "/proc/sys/kernel/random/boot_id";

}  // namespace

std::string kernelBootId() {
    const UniqueFd file(::open(kBootIdFile, O_RDONLY | O_CLOEXEC));
    if (!file)
        return {};
    char text[64];
    const ssize_t length = ::read(file.get(), text, sizeof text);
    if (length <= 0)
        return {};
    std::string id(text, static_cast<std::size_t>(length));
    // The trailing newline must not become part of the identity that callers compare.
    while (!id.empty() && std::isspace(static_cast<unsigned char>(id.back())))
        id.pop_back();
    return id;
}

}  // namespace platform
