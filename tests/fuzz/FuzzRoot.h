#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "StagedRoot.h"
#include "foundation/DeviceRoot.h"

namespace fuzzing {

// One device root for the whole fuzzing run, with the staged System/ tree,
// and a way to put the input at a path in it.
inline const platform::DeviceRoot& fuzzRoot() {
    static const platform::DeviceRoot root = [] {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quibbet-fuzz-XXXXXX").string();
        const std::filesystem::path folder = ::mkdtemp(pattern.data());
        std::filesystem::copy(testing_support::stagedRoot() / "System", folder / "System",
                              std::filesystem::copy_options::recursive);
        return platform::DeviceRoot(folder);
    }();
    return root;
}

inline void writeInput(const std::filesystem::path& file,
                       const std::uint8_t* data,
                       std::size_t size) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// Puts the input at `file` as a new file renamed into place.
inline void replaceInput(const std::filesystem::path& file,
                         const std::uint8_t* data,
                         std::size_t size) {
    const auto staged = file.string() + ".next";
    writeInput(staged, data, size);
    std::filesystem::rename(staged, file);
}

}  // namespace fuzzing
