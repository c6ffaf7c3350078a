/*
 * Turns a SIM's identifier into a short, stable key that depends on the machine. machineKey tries
 * the ID files in turn and machineKeyFromText decodes their text into 16 bytes; the caller passes
 * these to simKey, which reads no file itself. A file that cannot be opened, read or parsed shows
 * as an empty value, not as an error.
 */
#include "SimKey.h"

#include <fcntl.h>
#include <nettle/hmac.h>
#include <unistd.h>

#include <array>

#include "foundation/HexDigit.h"
#include "foundation/UniqueFd.h"

namespace telephony {

namespace {

constexpr std::size_t kKeyDigits = 12;
constexpr std::size_t kMachineIdDigits = 32;
constexpr const char* kMachineIdFiles[] = {"/etc/machine-id", "/var/lib/dbus/machine-id"};

std::string fileStart(const char* path) {
    platform::UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
    if (!fd)
        return {};
    // The buffer is larger than the 33 bytes an ID may take, so a longer file still arrives too
    // long and is refused, not cut into something valid.
    char text[64];
    const ssize_t got = ::read(fd.get(), text, sizeof text);
    return got > 0 ? std::string(text, static_cast<std::size_t>(got)) : std::string();
}

}  // namespace

std::string simKey(std::string_view simIdentifier, const std::vector<std::uint8_t>& machineKey) {
    constexpr std::string_view kLabel = "quibbet-sim:";
    hmac_sha256_ctx context;
    hmac_sha256_set_key(&context, machineKey.size(), machineKey.data());
    hmac_sha256_update(&context, kLabel.size(), reinterpret_cast<const std::uint8_t*>(kLabel.data()));
    hmac_sha256_update(&context, simIdentifier.size(),
                       reinterpret_cast<const std::uint8_t*>(simIdentifier.data()));
    std::array<std::uint8_t, SHA256_DIGEST_SIZE> digest{};
    hmac_sha256_digest(&context, digest.size(), digest.data());
    constexpr const char* kDigits = "0123456789abcdef";
    std::string key;
    // Six digest bytes give the twelve digits, high half first: 0x3f adds "3f".
    for (std::size_t i = 0; i < kKeyDigits / 2; ++i) {
        key += kDigits[digest[i] >> 4];
        key += kDigits[digest[i] & 0xf];
    }
    return key;
}

std::vector<std::uint8_t> machineKeyFromText(std::string_view text) {
    if (text.size() == kMachineIdDigits + 1 && text.back() == '\n')
        text.remove_suffix(1);
    if (text.size() != kMachineIdDigits)
        return {};
    std::vector<std::uint8_t> key;
    // Each pair of digits makes one byte: 'a' and '1' give 10 << 4 | 1 = 0xa1. One bad digit
    // discards what was decoded before it.
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = platform::hexDigitValue(text[i]);
        const int low = platform::hexDigitValue(text[i + 1]);
        if (high < 0 || low < 0)
            return {};
        key.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return key;
}

std::vector<std::uint8_t> machineKey() {
    for (const char* path : kMachineIdFiles)
        if (auto key = machineKeyFromText(fileStart(path)); !key.empty())
            return key;
    return {};
}

}  // namespace telephony
