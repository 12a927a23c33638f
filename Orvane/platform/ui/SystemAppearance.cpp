/*
 * Keeps one light-or-dark flag for the process and tells listeners about it. start() takes GTK's
 * setting first, then sends the desktop portal an asynchronous question and subscribes to its
 * signal; both answers pass through darkFromVariant() and can end in changed(). The two callbacks
 * receive a bare pointer to the object, so it has to live as long as they can run.
 */
#include "SystemAppearance.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

namespace orvane {
namespace {
// color-scheme: 0 no preference, 1 prefer dark, 2 prefer light.
bool darkFromVariant(GVariant* value, bool fallback) {
    if (!value) return fallback;
    GVariant* inner = value;
    // Values can arrive wrapped in more than one variant, so this unwraps until a plain type is
    // left: a variant in a variant holding uint32 1 gives true, while 0 and 2 give false. Other
    // types give the fallback.
    while (inner && g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT))
        inner = g_variant_get_variant(inner);
    if (inner && g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32)) return g_variant_get_uint32(inner) == 1;
    return fallback;
}
bool gtkPrefersDark() {
    gboolean dark = FALSE;
    if (auto* settings = gtk_settings_get_default())
        g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
    return dark;
}
} // namespace

SystemAppearance& SystemAppearance::shared() {
    static SystemAppearance instance;
    return instance;
}

std::uint64_t SystemAppearance::addObserver(std::function<void(bool)> fn) {
    auto token = nextObserver_++;
    observers_[token] = std::move(fn);
    return token;
}

void SystemAppearance::changed() {
    if (onChange_) onChange_(dark_);
    // Iterates over a copy, so an observer may add or remove observers during the call without
    // invalidating the loop. One removed in that time is still called in this round.
    auto observers = observers_;
    for (auto& [token, fn] : observers)
        fn(dark_);
}

void SystemAppearance::start(std::function<void(bool)> fn) {
    onChange_ = std::move(fn);
    dark_ = gtkPrefersDark();
    // Without a session bus there is no portal; GTK's setting stands.
    if (!g_getenv("DBUS_SESSION_BUS_ADDRESS")) return;
    GError* error = nullptr;
    auto* proxy = g_dbus_proxy_new_for_bus_sync(
        G_BUS_TYPE_SESSION,
        static_cast<GDBusProxyFlags>(G_DBUS_PROXY_FLAGS_DO_NOT_AUTO_START |
                                     G_DBUS_PROXY_FLAGS_DO_NOT_LOAD_PROPERTIES),
        nullptr, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
        "org.freedesktop.portal.Settings", nullptr, &error);
    // With no proxy the value taken from GTK stays, and no later change is reported.
    if (!proxy) {
        if (error) g_error_free(error);
        return;
    }
    proxy_ = proxy;
    // Asked without blocking the start-up; the answer applies when it comes.
    g_dbus_proxy_call(
        proxy, "Read", g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer self) {
            GVariant* reply = g_dbus_proxy_call_finish(G_DBUS_PROXY(source), result, nullptr);
            if (!reply) return;
            auto* me = static_cast<SystemAppearance*>(self);
            GVariant* child = g_variant_get_child_value(reply, 0);
            bool dark = darkFromVariant(child, me->dark_);
            g_variant_unref(child);
            g_variant_unref(reply);
            // Listeners hear of the first answer only if it differs from the value already in use.
            if (dark != me->dark_) {
                me->dark_ = dark;
                me->changed();
            }
        },
        this);
    using SignalFn = void (*)(GDBusProxy*, const gchar*, const gchar*, GVariant*, gpointer);
    SignalFn onSignal = [](GDBusProxy*, const gchar*, const gchar* signal, GVariant* params, gpointer self) {
        if (g_strcmp0(signal, "SettingChanged") != 0) return;
        const gchar *ns = nullptr, *key = nullptr;
        GVariant* value = nullptr;
        // The & makes ns and key borrow from params, so only value, a new reference, is released
        // below.
        g_variant_get(params, "(&s&sv)", &ns, &key, &value);
        auto* me = static_cast<SystemAppearance*>(self);
        if (g_strcmp0(ns, "org.freedesktop.appearance") == 0 && g_strcmp0(key, "color-scheme") == 0) {
            me->dark_ = darkFromVariant(value, me->dark_);
            me->changed();
        }
        if (value) g_variant_unref(value);
    };
    g_signal_connect(proxy, "g-signal", G_CALLBACK(onSignal), this);
}

} // namespace orvane
