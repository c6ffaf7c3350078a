#include "RunLoop.h"

namespace platform {

RunLoop::RunLoop(GMainContext* context)
    : context_(g_main_context_ref(context ? context : g_main_context_default())),
      loop_(g_main_loop_new(context_, FALSE)) {}

RunLoop::~RunLoop() {
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
}

void RunLoop::run() {
    g_main_loop_run(loop_);
}

void RunLoop::stop() {
    g_main_loop_quit(loop_);
}

bool RunLoop::isRunning() const {
    return g_main_loop_is_running(loop_);
}

bool RunLoop::iterate(bool mayBlock) {
    return g_main_context_iteration(context_, mayBlock);
}

}  // namespace platform
