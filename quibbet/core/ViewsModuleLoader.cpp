/*
 * Builds a factory that puts off loading the views module until it is first called. The load is
 * tried once and leaves either the create function or an error text; later calls reuse that
 * result, so a failed load is not repeated.
 */
#include "core/ViewsModuleLoader.h"

#include <cstdio>
#include <optional>

#include "core/WidgetBundle.h"
#include "foundation/NativeLibrary.h"

namespace quibbet {

namespace {

struct ViewsModule {
    std::filesystem::path path;
    std::optional<platform::NativeLibrary> library;
    CreateWidgetViewsFunction* create = nullptr;
    std::shared_ptr<std::string> error;
    bool tried = false;

    void load() {
        tried = true;
        // Symbols are bound at load, so a missing one fails here, where it is reported, and not
        // later during drawing.
        library.emplace(path, platform::NativeLibrary::Options{platform::NativeLibrary::kPlugin,
                                                               platform::NativeLibrary::kNow});
        if (library->isLoaded())
            create = library->function<CreateWidgetViewsFunction>(kCreateViewsSymbol);
        if (!create) {
            *error = library->errorText();
            // Said once: the accounting goes on without views.
            std::fprintf(stderr, "quibbet: no views (%s)\n", error->c_str());
        }
    }
};

}  // namespace

WidgetViewsFactory viewsFromBundle(const platform::DeviceRoot& root,
                                   std::shared_ptr<std::string> error) {
    auto module = std::make_shared<ViewsModule>();
    module->path = root.resolve(kWidgetBundle) / kViewsModuleName;
    module->error = error ? std::move(error) : std::make_shared<std::string>();
    // The state is captured by shared pointer, so copies of the factory use the same module and
    // the same single attempt.
    return [module](const WidgetViewsContext& context) -> std::shared_ptr<WidgetViews> {
        if (!module->tried)
            module->load();
        if (!module->create)
            return nullptr;
        return std::shared_ptr<WidgetViews>(module->create(&context));
    };
}

}  // namespace quibbet
