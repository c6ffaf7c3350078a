/*
 * Goes two levels up from the executable: /opt/x/bin/app gives /opt/x/lib/quibbet/ plus the file
 * name.
 */
#include "ProgramModule.h"

#include <system_error>

namespace platform {

std::filesystem::path programModulePath(std::string_view fileName) {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return self.parent_path().parent_path() / "lib" / "quibbet" / fileName;
}

}  // namespace platform
