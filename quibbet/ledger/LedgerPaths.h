#pragma once

#include <filesystem>

#include "foundation/DeviceRoot.h"

namespace quibbet {

// Where the statistics database and what it is made from live on a device:
// the one place that names them, for the widget, its info page and every
// reader of the history.
namespace LedgerPaths {

// The folder of the database, in the user's library.
std::filesystem::path dataFolder(const platform::DeviceRoot& root);
// The statistics database (with its -wal and -shm beside it).
std::filesystem::path databaseFile(const platform::DeviceRoot& root);
// The empty database that ships in the widget bundle.
std::filesystem::path templateFile(const platform::DeviceRoot& root);
// A database that a bundle may ship with history already in it.
std::filesystem::path bundledDatabaseFile(const platform::DeviceRoot& root);

}  // namespace LedgerPaths

}  // namespace quibbet
