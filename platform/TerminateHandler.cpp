// Linked into every program and module that carries its own copy of the C++
// runtime. The runtime's default end for an uncaught exception names the
// exception's type readably, and for that it brings the runtime's demangler
// (40 kB of code) into every copy, where it sat resident in the service's
// memory four times for a message that is printed at most once. This end
// says the same without it: the type as the compiler names it and what the
// exception says, then aborts as the default does (a core, SIGABRT). Being
// defined here, the runtime's own is never linked.

#include <cxxabi.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <typeinfo>

namespace {

// Straight to descriptor 2: the streams may be what failed.
void say(const char* text) {
    std::size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t written = ::write(STDERR_FILENO, text, left);
        if (written <= 0)
            return;
        text += written;
        left -= static_cast<std::size_t>(written);
    }
}

}  // namespace

namespace __gnu_cxx {

// The runtime's std::terminate handler. Nothing in it can throw or end in
// terminate again (the rethrow below is caught whatever it is), so unlike
// the runtime's own it needs no guard against running twice.
void __verbose_terminate_handler() {
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (!type) {
        say("terminate called without an active exception\n");
        std::abort();
    }
    const char* name = type->name();
    say("terminate called after throwing an instance of '");
    say(name[0] == '*' ? name + 1 : name);
    say("'\n");
    try {
        throw;
    } catch (const std::exception& exception) {
        say("  what():  ");
        say(exception.what());
        say("\n");
    } catch (...) {
    }
    std::abort();
}

}  // namespace __gnu_cxx
