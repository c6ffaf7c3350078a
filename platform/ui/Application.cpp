/*
 * Opens an address by choosing a program for its scheme and passing the address on as a single
 * argument. openURL does the checking and choosing, while the launcher given to the constructor
 * does the starting, so another launcher can be put in without changing the rules.
 */
#include "Application.h"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace ui {

namespace {

bool hasScheme(const std::string& url, const char* scheme) {
    const std::size_t length = std::char_traits<char>::length(scheme);
    // A bare scheme with nothing after it does not count. Only the address is lowercased, so
    // `scheme` must be given in lower case.
    if (url.size() <= length)
        return false;
    for (std::size_t i = 0; i < length; ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i])
            return false;
    return true;
}

}  // namespace

Application::Launcher Application::spawnLauncher() {
    return [](const std::vector<std::string>& argv) {
        std::vector<gchar*> args;
        std::string program = argv.at(0);
        // settings-app is installed beside widget-host.
        std::error_code error;
        const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
        if (!error) {
            const auto beside = self.parent_path() / program;
            if (std::filesystem::exists(beside, error))
                program = beside.string();
        }
        // The vector borrows its pointers, so `program` must have its final value by now; it and
        // `argv` outlive the spawn call. The closing null marks the end for GLib.
        args.push_back(const_cast<gchar*>(program.c_str()));
        for (std::size_t i = 1; i < argv.size(); ++i)
            args.push_back(const_cast<gchar*>(argv[i].c_str()));
        args.push_back(nullptr);
        GError* spawnError = nullptr;
        const gboolean started = g_spawn_async(
            nullptr, args.data(), nullptr,
            static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                     G_SPAWN_STDERR_TO_DEV_NULL),
            nullptr, nullptr, nullptr, &spawnError);
        g_clear_error(&spawnError);
        // True means the program was started, not that it managed to open the address.
        return started == TRUE;
    };
}

Application::Application(Launcher launcher) : launcher_(std::move(launcher)) {}

bool Application::openURL(const std::string& url) {
    // One argument, checked: no control characters, and no leading dash that
    // a program could take for an option.
    if (url.empty() || url.front() == '-' ||
        std::any_of(url.begin(), url.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; }))
        return false;
    if (hasScheme(url, "https://") || hasScheme(url, "http://"))
        return launcher_({"xdg-open", url});
    if (hasScheme(url, "prefs:"))
        return launcher_({"settings-app", "open", url});
    return false;
}

}  // namespace ui
