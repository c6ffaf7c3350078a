#pragma once

#include <filesystem>

#ifndef QUIBBET_STAGED_ROOT
#error "QUIBBET_STAGED_ROOT must name the build's staged device tree"
#endif

namespace testing_support {

// The build's staged device tree, whose System/ part tests copy into their
// own device roots. Known to the tests only: no shipped file names the
// build's folder.
inline std::filesystem::path stagedRoot() {
    return std::filesystem::path(QUIBBET_STAGED_ROOT);
}

}  // namespace testing_support
