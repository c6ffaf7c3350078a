/*
 * Puts a copy of the staged telephony library into a test's device root, loads that copy and looks
 * up its two entry points. links() calls through the pointer found here without testing it, so
 * isLoaded() has to be checked first.
 */
#include "TelephonyLibrary.h"

#include <filesystem>

#include "StagedRoot.h"

namespace telephony_testing {

namespace {

std::filesystem::path copiedLibrary(const testing_support::TestDeviceRoot& root) {
    const std::filesystem::path copy = root.resolve(telephony::kTelephonyLibraryPath);
    std::filesystem::create_directories(copy.parent_path());
    // The + 1 drops the leading slash, because joining an absolute path would discard
    // stagedRoot().
    std::filesystem::copy_file(
        testing_support::stagedRoot() / (telephony::kTelephonyLibraryPath + 1), copy,
        std::filesystem::copy_options::overwrite_existing);
    return copy;
}

}  // namespace

// copiedLibrary runs in the initializer, so the file is in place before library_ loads it.
TelephonyLibrary::TelephonyLibrary(const testing_support::TestDeviceRoot& root)
    : library_(copiedLibrary(root),
               {platform::NativeLibrary::kLibrary, platform::NativeLibrary::kLazy}) {
    signalStrength_ = library_.function<telephony::CTGetSignalStrengthFunction>(
        telephony::kCTGetSignalStrengthSymbol);
    modemLinks_ =
        library_.function<telephony::CTGetModemLinksFunction>(telephony::kCTGetModemLinksSymbol);
}

std::optional<std::vector<CTModemLink>> TelephonyLibrary::links(unsigned flags, int capacity) {
    std::vector<CTModemLink> entries(static_cast<std::size_t>(capacity));
    const int count = modemLinks_(entries.data(), capacity, flags);
    if (count < 0)
        return std::nullopt;
    // The count can exceed the room given: 20 links with a capacity of 16 leave 16 entries.
    entries.resize(static_cast<std::size_t>(std::min(count, capacity)));
    return entries;
}

}  // namespace telephony_testing
