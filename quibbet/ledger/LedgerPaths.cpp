/*
 * Turns fixed device paths into paths for the DeviceRoot that the caller passes in, keeping no
 * state between calls.
 */
#include "ledger/LedgerPaths.h"

namespace quibbet::LedgerPaths {

namespace {

constexpr const char* kDataFolder = "/var/mobile/Library/Quibbet";
// Repeats the folder above, so the two must change together: callers that use dataFolder() expect
// the database inside it.
constexpr const char* kDatabaseFile = "/var/mobile/Library/Quibbet/quibbet.sqlite";
constexpr const char* kTemplateFile =
    "/System/Library/WeeAppPlugins/quibbet.bundle/quibbet_template.sqlite";
// Shares the template's folder and differs in file name alone.
constexpr const char* kBundledDatabaseFile =
    "/System/Library/WeeAppPlugins/quibbet.bundle/quibbet.sqlite";

}  // namespace

std::filesystem::path dataFolder(const platform::DeviceRoot& root) {
    return root.resolve(kDataFolder);
}

std::filesystem::path databaseFile(const platform::DeviceRoot& root) {
    return root.resolve(kDatabaseFile);
}

std::filesystem::path templateFile(const platform::DeviceRoot& root) {
    return root.resolve(kTemplateFile);
}

std::filesystem::path bundledDatabaseFile(const platform::DeviceRoot& root) {
    return root.resolve(kBundledDatabaseFile);
}

}  // namespace quibbet::LedgerPaths
