// settings-app: the stand-in for the phone's Settings app. It opens the
// pane behind a "prefs://" address, shows its rows (in a window when there
// is a display) and changes their values.
//
//   settings-app [--root DIR] open prefs://PANE
//   settings-app [--root DIR] get prefs://PANE KEY
//   settings-app [--root DIR] set prefs://PANE KEY VALUE

#include <glib.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "SettingsPane.h"
#include "SettingsWindow.h"
#include "foundation/RunLoop.h"
#include "foundation/UserDefaults.h"

namespace {

constexpr const char* kSummary =
    "Commands:\n"
    "  open prefs://PANE           show the pane (a window when there is a display)\n"
    "  get prefs://PANE KEY        print the value of a row\n"
    "  set prefs://PANE KEY VALUE  change a row (numbers, on/off, or one of a list's days)";

int usage(GOptionContext* context, const std::string& problem) {
    gchar* help = g_option_context_get_help(context, TRUE, nullptr);
    std::fprintf(stderr, "settings-app: %s\n\n%s", problem.c_str(), help);
    g_free(help);
    return 2;
}

void printPane(const settings::SettingsPane& pane) {
    std::printf("%s\n", pane.title().c_str());
    std::string footer;
    auto flushFooter = [&] {
        if (!footer.empty())
            std::printf("  (%s)\n", footer.c_str());
        footer.clear();
    };
    for (const auto& row : pane.rows()) {
        if (row->kind == preferences::PSSpecifier::Kind::Group) {
            flushFooter();
            std::printf("\n%s\n", row->label.c_str());
            footer = row->footerText;
            continue;
        }
        const auto value = pane.currentValue(*row);
        std::printf("  %s [%s]: %s\n", row->label.c_str(), row->key.c_str(),
                    value ? row->textOf(*value).c_str() : "");
    }
    flushFooter();
}

}  // namespace

int main(int argc, char** argv) {
    gchar* root = nullptr;
    const GOptionEntry entries[] = {
        {"root", 0, 0, G_OPTION_ARG_FILENAME, &root,
         "Device root (default: $QUIBBET_ROOT, else System/ from beside the program and the rest "
         "in $XDG_DATA_HOME/quibbet)",
         "DIR"},
        {}};
    std::unique_ptr<GOptionContext, decltype(&g_option_context_free)> context(
        g_option_context_new("COMMAND prefs://PANE [KEY [VALUE]]"), &g_option_context_free);
    g_option_context_set_summary(context.get(), "Shows and changes the rows of a settings pane.");
    g_option_context_set_description(context.get(), kSummary);
    g_option_context_add_main_entries(context.get(), entries, nullptr);
    g_option_context_set_help_enabled(context.get(), FALSE);
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--version") {
            std::puts("settings-app " QUIBBET_VERSION);
            return 0;
        }
        if (arg == "--help" || arg == "-h") {
            gchar* help = g_option_context_get_help(context.get(), TRUE, nullptr);
            std::fputs(help, stdout);
            g_free(help);
            return 0;
        }
    }
    GError* error = nullptr;
    if (!g_option_context_parse(context.get(), &argc, &argv, &error)) {
        const std::string message = error->message;
        g_error_free(error);
        return usage(context.get(), message);
    }
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::optional<std::string> rootOption;
    if (root)
        rootOption = root;
    g_free(root);

    if (args.empty())
        return usage(context.get(), "no command");
    const std::string& command = args[0];
    const std::size_t wanted = command == "open"  ? 2
                               : command == "get" ? 3
                               : command == "set" ? 4
                                                  : 0;
    if (wanted == 0)
        return usage(context.get(), "unknown command '" + command + "'");
    if (args.size() != wanted)
        return usage(context.get(),
                     "'" + command + "' takes " + std::to_string(wanted - 1) + " argument(s)");

    const auto deviceRoot = platform::DeviceRoot::select(rootOption);
    const platform::ProcessEnvironment environment{
        deviceRoot,
        std::make_shared<platform::UserDefaults>(
            platform::UserDefaults::fileForDomain(deviceRoot, "org.quibbet.settings-app")),
        std::make_shared<platform::RunLoop>()};
    std::string problem;
    const auto pane = settings::SettingsPane::open(environment, args[1], problem);
    if (!pane) {
        std::fprintf(stderr, "settings-app: %s\n", problem.c_str());
        return 2;
    }

    if (command == "open") {
        if (gtk_init_check())
            return settings::runSettingsWindow(*pane);
        printPane(*pane);
        return 0;
    }
    const auto row = pane->rowForKey(args[2]);
    if (!row) {
        std::fprintf(stderr, "settings-app: the pane has no row for '%s'\n", args[2].c_str());
        return 2;
    }
    if (command == "get") {
        const auto value = pane->currentValue(*row);
        std::printf("%s\n", value ? row->textOf(*value).c_str() : "");
        return 0;
    }
    std::string why;
    const auto value = row->valueFromText(args[3], why);
    if (!value) {
        std::fprintf(stderr, "settings-app: %s: %s\n", row->label.c_str(), why.c_str());
        return 2;
    }
    if (!pane->setValue(*row, *value)) {
        std::fprintf(stderr, "settings-app: cannot write the settings of %s\n", args[1].c_str());
        return 1;
    }
    return 0;
}
