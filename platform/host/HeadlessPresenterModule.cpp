// The off-screen presenter lives in a module of its own, loaded only when
// the widget's views are wanted, so that a host with the views off never
// maps a drawing library.

#include <type_traits>

#include "HeadlessPresenter.h"

extern "C" __attribute__((visibility("default"))) host::Presenter* quibbetCreateHeadlessPresenter(
    const host::HostOptions& options,
    std::shared_ptr<host::BBWeeAppController> controller,
    std::FILE* out) {
    return new host::HeadlessPresenter(options, std::move(controller), out);
}

static_assert(std::is_same_v<decltype(quibbetCreateHeadlessPresenter),
                             host::CreateHeadlessPresenterFunction>);
