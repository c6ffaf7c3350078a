#pragma once

#include <filesystem>
#include <string>

namespace platform {

// A dlopen handle, closed when its owner goes away. Move-only.
class NativeLibrary {
  public:
    // Loads the library with `flags` (RTLD_LAZY, RTLD_NOW …). Check
    // isLoaded(); errorText() then says why not.
    NativeLibrary(const std::filesystem::path& path, int flags);
    ~NativeLibrary();
    NativeLibrary(NativeLibrary&& other) noexcept;
    NativeLibrary& operator=(NativeLibrary&& other) noexcept;
    NativeLibrary(const NativeLibrary&) = delete;
    NativeLibrary& operator=(const NativeLibrary&) = delete;

    bool isLoaded() const { return handle_ != nullptr; }
    // The address of `name`, or null (errorText() then names it).
    void* symbol(const char* name);
    const std::string& errorText() const { return error_; }

    template <typename Function>
    Function* function(const char* name) {
        return reinterpret_cast<Function*>(symbol(name));
    }

  private:
    void* handle_ = nullptr;
    std::string error_;
};

}  // namespace platform
