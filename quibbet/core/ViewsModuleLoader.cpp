#include "core/ViewsModuleLoader.h"

#include <dlfcn.h>

#include <cstdio>
#include <optional>

#include "core/WidgetBundle.h"
#include "foundation/NativeLibrary.h"

namespace quibbet {

namespace {

using CreateViews = WidgetViews*(const WidgetViewsContext*);

struct ViewsModule {
    std::filesystem::path path;
    std::optional<platform::NativeLibrary> library;
    CreateViews* create = nullptr;
    std::shared_ptr<std::string> error;
    bool tried = false;

    void load() {
        tried = true;
        library.emplace(path, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (library->isLoaded())
            create = library->function<CreateViews>(kCreateViewsSymbol);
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
    return [module](const WidgetViewsContext& context) -> std::shared_ptr<WidgetViews> {
        if (!module->tried)
            module->load();
        if (!module->create)
            return nullptr;
        return std::shared_ptr<WidgetViews>(module->create(&context));
    };
}

}  // namespace quibbet
