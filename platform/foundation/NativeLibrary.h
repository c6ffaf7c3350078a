#pragma once

#include <filesystem>
#include <string>

namespace platform {

// A dlopen handle, closed when its owner goes away. Move-only.
class NativeLibrary {
  public:
    // How a library is loaded. Its symbols always stay its own (they never
    // resolve a later library's references).
    enum Kind {
        kPlugin,   // a module of ours: stays mapped once loaded, since code
                   // it made (objects, vtables) may outlive its owner
        kLibrary,  // a library asked for one call: unmapped when closed
    };
    enum Binding {
        kNow,   // every reference resolved at load: a broken module fails there
        kLazy,  // references resolved at their first call
    };
    struct Options {
        Kind kind = kPlugin;
        Binding binding = kNow;
    };

    // Loads the library. Check isLoaded(); errorText() then says why not.
    NativeLibrary(const std::filesystem::path& path, Options options);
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
