/*
 * Wraps dlopen, dlsym and dlclose around one owned handle. The constructor loads, symbol() looks
 * up, and both turn a failure into error text instead of throwing. A null handle means nothing is
 * loaded, and the other methods rely on that.
 */
#include "NativeLibrary.h"

#include <dlfcn.h>

#include <utility>

namespace platform {

namespace {

std::string lastDlError(const std::string& fallback) {
    // dlerror() returns null when no error is pending, and reading it clears it, so it is called
    // once and its result kept.
    const char* text = dlerror();
    return text ? text : fallback;
}

int dlopenFlags(NativeLibrary::Options options) {
    int flags = RTLD_LOCAL | (options.binding == NativeLibrary::kNow ? RTLD_NOW : RTLD_LAZY);
    if (options.kind == NativeLibrary::kPlugin)
        flags |= RTLD_NODELETE;
    return flags;
}

}  // namespace

NativeLibrary::NativeLibrary(const std::filesystem::path& path, Options options) {
    // Drops any message left by an earlier call, so that what is read later belongs to this
    // dlopen.
    dlerror();
    handle_ = dlopen(path.c_str(), dlopenFlags(options));
    if (!handle_)
        error_ = lastDlError("cannot load " + path.string());
}

NativeLibrary::~NativeLibrary() {
    if (handle_)
        dlclose(handle_);
}

NativeLibrary::NativeLibrary(NativeLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), error_(std::move(other.error_)) {}

NativeLibrary& NativeLibrary::operator=(NativeLibrary&& other) noexcept {
    if (this != &other) {
        if (handle_)
            dlclose(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
        error_ = std::move(other.error_);
    }
    return *this;
}

void* NativeLibrary::symbol(const char* name) {
    if (!handle_)
        return nullptr;
    dlerror();
    void* address = dlsym(handle_, name);
    if (!address)
        error_ = lastDlError(std::string("no symbol ") + name);
    return address;
}

}  // namespace platform
