#include "MainLoopTestHelper.h"

#include <glib.h>

namespace orvane {

bool runMainLoopUntil(const std::function<bool()>& cond, double timeoutSeconds) {
    GMainContext* ctx = g_main_context_default();
    gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(timeoutSeconds * 1e6);
    while (!cond()) {
        if (g_get_monotonic_time() >= deadline) return cond();
        // Wake at least every 10 ms so work from other threads that does not touch the
        // context (plain flags) is still noticed.
        GSource* tick = g_timeout_source_new(10);
        g_source_set_callback(tick, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
        g_source_attach(tick, ctx);
        g_main_context_iteration(ctx, TRUE);
        g_source_destroy(tick);
        g_source_unref(tick);
    }
    return true;
}

void runMainLoopFor(double seconds) {
    GMainContext* ctx = g_main_context_default();
    gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(seconds * 1e6);
    runMainLoopUntil([&] { return g_get_monotonic_time() >= deadline; }, seconds + 1);
    (void)ctx;
}

} // namespace orvane
