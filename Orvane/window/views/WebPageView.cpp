/*
 * Puts a browser model on screen as an address entry above a WebKit view, calling WebKit through
 * function pointers looked up at run time. viewFor is the way in: it keeps one view per model in a
 * table and deletes views whose model has died. The constructor connects WebKit's signals to the
 * model, gives the model a page host to drive the view with, and starts the first load. Typed
 * addresses go to the model, while titles, addresses and icons come back from WebKit through the
 * signal handlers. The view holds its model weakly, so each use locks it first.
 */
#include "platform/ui/OrvaneGtk.h"
#include "window/views/WebPageView.h"

#include "browser/WebBrowserHistoryStore.h"
#include "browser/WebBrowserProfile.h"
#include "browser/WebBrowserViewModel.h"
#include "platform/MainQueue.h"
#include "platform/OrvaneLog.h"
#include "shell/WelcomeTabModel.h"

#include <webkit/webkit.h>

#include <dlfcn.h>

#include <map>

namespace orvane {
namespace {

// WebKit and the libraries under it are loaded with the first web page rather than at start:
// their symbol binding alone costs a start-up about a tenth of a second.
struct WebKit {
    // decltype takes the signature from the WebKit header without using the symbol itself, so the
    // linker needs nothing from the library.
    decltype(&webkit_web_view_get_type) viewType = nullptr;
    decltype(&webkit_web_view_new) newView = nullptr;
    decltype(&webkit_web_view_load_uri) loadURI = nullptr;
    decltype(&webkit_web_view_stop_loading) stopLoading = nullptr;
    decltype(&webkit_web_view_get_title) title = nullptr;
    decltype(&webkit_web_view_get_uri) uri = nullptr;
    decltype(&webkit_network_session_new_ephemeral) ephemeralSession = nullptr;
    // Optional: without them pages show no icon.
    decltype(&webkit_web_view_get_favicon) favicon = nullptr;
    decltype(&webkit_network_session_get_default) defaultSession = nullptr;
    decltype(&webkit_network_session_get_website_data_manager) dataManager = nullptr;
    decltype(&webkit_website_data_manager_set_favicons_enabled) enableFavicons = nullptr;
    // True only when all seven required functions were found. Check it before calling through any
    // of those pointers.
    bool loaded = false;

    static const WebKit& shared() {
        // The lookup runs once, on first use, and its result is kept for the life of the process.
        // A failed load is therefore not tried again.
        static const WebKit kit = [] {
            WebKit k;
            // RTLD_NOW resolves every symbol here, so a broken library fails at this point and not
            // in the middle of a later call.
            void* lib = dlopen(ORVANE_WEBKIT_SONAME, RTLD_NOW | RTLD_GLOBAL);
            if (!lib) {
                OrvaneLog::console(std::string("[Web] WebKit could not be loaded: ") + dlerror());
                return k;
            }
            // Stores null and returns false when the name is missing. The cast uses the target
            // pointer's own type, so name and field must belong together.
            auto bind = [lib](auto& fn, const char* name) {
                fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
                return fn != nullptr;
            };
            // The chain stops at the first missing function and leaves the later pointers null, so
            // a partly bound kit can't be used for pages.
            k.loaded = bind(k.viewType, "webkit_web_view_get_type") && bind(k.newView, "webkit_web_view_new") &&
                       bind(k.loadURI, "webkit_web_view_load_uri") &&
                       bind(k.stopLoading, "webkit_web_view_stop_loading") &&
                       bind(k.title, "webkit_web_view_get_title") && bind(k.uri, "webkit_web_view_get_uri") &&
                       bind(k.ephemeralSession, "webkit_network_session_new_ephemeral");
            if (!k.loaded) OrvaneLog::console("[Web] WebKit lacks a function this build needs");
            bind(k.favicon, "webkit_web_view_get_favicon");
            bind(k.defaultSession, "webkit_network_session_get_default");
            bind(k.dataManager, "webkit_network_session_get_website_data_manager");
            bind(k.enableFavicons, "webkit_website_data_manager_set_favicons_enabled");
            return k;
        }();
        return kit;
    }
};

class WebKitPageHost : public WebPageHost {
public:
    // The host takes its own reference, so the WebKit object stays valid for as long as the model
    // holds the host, even if the widget goes first.
    explicit WebKitPageHost(WebKitWebView* view) : view_(view) { g_object_ref(view_); }
    ~WebKitPageHost() override { g_object_unref(view_); }
    void load(const std::string& url) override { WebKit::shared().loadURI(view_, url.c_str()); }
    void stopAndBlank() override {
        // The running load is stopped first, then the blank page replaces the old document.
        WebKit::shared().stopLoading(view_);
        WebKit::shared().loadURI(view_, "about:blank");
    }
    void focus() override { gtk_widget_grab_focus(GTK_WIDGET(view_)); }

private:
    WebKitWebView* view_;
};

// The weak pointer lets the table notice a model's death without keeping it alive. The view is a
// plain pointer that the table owns: viewFor creates and deletes it.
struct Entry {
    std::weak_ptr<WebBrowserViewModel> model;
    WebPageView* view;
};
std::map<const WebBrowserViewModel*, Entry>& views() {
    static std::map<const WebBrowserViewModel*, Entry> table;
    return table;
}

// The sidebar shows a page's icon, which WebKit only keeps when asked to.
void enableFavicons(WebKitNetworkSession* session) {
    const auto& kit = WebKit::shared();
    if (session && kit.dataManager && kit.enableFavicons) kit.enableFavicons(kit.dataManager(session), TRUE);
}

} // namespace

WebPageView* WebPageView::viewFor(const std::shared_ptr<WebBrowserViewModel>& model) {
    // Dead entries are swept before the lookup because the key is a bare address. A new model may
    // be allocated where a dead one was, and would otherwise be given the old page. The sweep runs
    // only here, so a view can outlast its model until the next call.
    for (auto it = views().begin(); it != views().end();) {
        if (it->second.model.expired()) {
            // The view is taken out of its box before deletion, so the box is not left holding a
            // dead child.
            if (auto* parent = it->second.view->get_parent())
                if (auto* box = dynamic_cast<Gtk::Box*>(parent)) box->remove(*it->second.view);
            delete it->second.view;
            it = views().erase(it);
        } else {
            ++it;
        }
    }
    auto it = views().find(model.get());
    if (it != views().end()) return it->second.view;
    // Created with plain new and not as a managed widget, so removing it from a container does not
    // destroy it and the page survives.
    auto* view = new WebPageView(model);
    views()[model.get()] = {model, view};
    return view;
}

WebPageView::WebPageView(const std::shared_ptr<WebBrowserViewModel>& model)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0), model_(model) {
    set_hexpand(true);
    set_vexpand(true);
    add_css_class("orvane-web-pane");
    address_.set_placeholder_text("Search or enter address");
    setAccessibleLabel(address_, "Address");
    address_.set_margin(4);
    address_.signal_activate().connect([this] { commitAddress(); });
    append(address_);

    const auto& kit = WebKit::shared();
    // Without WebKit the pane is only the address bar and a message. webView_ and webWidget_ stay
    // null and the model gets no page host.
    if (!kit.loaded) {
        auto* missing = Gtk::make_managed<Gtk::Label>("Web pages can't be shown: WebKit could not be loaded.");
        missing->set_vexpand(true);
        append(*missing);
        return;
    }
    if (model->profileID() == WebBrowserProfile::privateProfileID()) {
        // Private pages keep cookies, cache and history in memory only.
        static WebKitNetworkSession* ephemeral = kit.ephemeralSession();
        // The network session can be set only at construction, hence g_object_new instead of
        // newView. The session is static, so all private pages share it until the process ends.
        webView_ = reinterpret_cast<WebKitWebView*>(
            g_object_new(kit.viewType(), "network-session", ephemeral, nullptr));
        enableFavicons(ephemeral);
    } else {
        if (kit.defaultSession) enableFavicons(kit.defaultSession());
        webView_ = reinterpret_cast<WebKitWebView*>(kit.newView());
    }
    webWidget_ = Glib::wrap(GTK_WIDGET(webView_));
    webWidget_->set_hexpand(true);
    webWidget_->set_vexpand(true);
    setAccessibleLabel(*webWidget_, "Web page");
    append(*webWidget_);

    // WebKit takes plain C callbacks, so the lambdas capture nothing and receive this view as the
    // user data pointer.
    g_signal_connect(webView_, "notify::title", G_CALLBACK(+[](WebKitWebView* v, GParamSpec*, gpointer self) {
                         auto* page = static_cast<WebPageView*>(self);
                         const char* title = WebKit::shared().title(v);
                         // A null or empty title is ignored, so the model keeps the last real one.
                         if (auto m = page->model_.lock(); m && title && *title) m->noteTitle(title);
                     }),
                     this);
    g_signal_connect(webView_, "notify::uri", G_CALLBACK(+[](WebKitWebView* v, GParamSpec*, gpointer self) {
                         auto* page = static_cast<WebPageView*>(self);
                         const char* uri = WebKit::shared().uri(v);
                         if (!uri) return;
                         if (auto m = page->model_.lock()) m->currentURL = uri;
                         if (!page->address_.has_focus()) page->address_.set_text(uri);
                     }),
                     this);

    // The handler calls the favicon getter unchecked, so it is connected only when that optional
    // function was found.
    if (kit.favicon)
        g_signal_connect(webView_, "notify::favicon", G_CALLBACK(+[](WebKitWebView* v, GParamSpec*, gpointer self) {
                             auto* page = static_cast<WebPageView*>(self);
                             auto m = page->model_.lock();
                             GdkTexture* icon = WebKit::shared().favicon(v);
                             if (!m || !icon) return;
                             GBytes* png = gdk_texture_save_to_png_bytes(icon);
                             gsize size = 0;
                             auto* data = static_cast<const char*>(g_bytes_get_data(png, &size));
                             // The length is passed explicitly because PNG data contains zero
                             // bytes. The string copies the data before the GBytes is released.
                             m->noteFavicon(std::string(data, size));
                             g_bytes_unref(png);
                         }),
                         this);
    // Private pages never get this handler, which is what keeps their visits out of the history.
    if (model->profileID() != WebBrowserProfile::privateProfileID())
        g_signal_connect(webView_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                             if (event == WEBKIT_LOAD_FINISHED) static_cast<WebPageView*>(self)->recordVisitSoon();
                         }),
                         this);
    g_signal_connect(webView_, "load-failed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error, gpointer) {
                         OrvaneLog::console(std::string("[Web] could not load ") + (uri ? uri : "") + ": " +
                                            (error ? error->message : ""));
                         // FALSE leaves the failure unhandled, so WebKit still shows its own error
                         // page.
                         return FALSE;
                     }),
                     nullptr);
    g_signal_connect(webView_, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
                         OrvaneLog::console("[Web] the page's process ended (" + std::to_string(int(reason)) + ")");
                     }),
                     nullptr);
    model->setPageHost(std::make_shared<WebKitPageHost>(webView_));
    // The address asked for before the page existed.
    auto url = model->requestedURL() ? model->requestedURL() : model->currentURL;
    // A requested address wins over the current one; with only a current address, the page returns
    // to where it was. A torn-down model loads nothing.
    if (url && !url->empty() && !model->isTornDown()) {
        address_.set_text(*url);
        kit.loadURI(webView_, url->c_str());
    } else {
        address_.grab_focus();
    }
}

void WebPageView::recordVisitSoon() {
    // Shortly after the load, so a title set by the page's first script is the one kept.
    std::weak_ptr<WebBrowserViewModel> weak = model_;
    // This reference keeps the WebKit view alive through the 0.3 second wait, even if the page
    // widget is deleted meanwhile.
    auto* view = static_cast<WebKitWebView*>(g_object_ref(webView_));
    MainQueue::after(0.3, [weak, view] {
        auto model = weak.lock();
        // Takes over that reference before the early return below, so it is released on every
        // path.
        std::unique_ptr<WebKitWebView, decltype(&g_object_unref)> held(view, g_object_unref);
        if (!model || model->isTornDown() || !model->currentURL || model->currentURL->empty()) return;
        const char* title = WebKit::shared().title(view);
        std::string shown = title ? title : "";
        if (!title) {
            // No title at all: the host names the page.
            if (GUri* uri = g_uri_parse(model->currentURL->c_str(), G_URI_FLAGS_NONE, nullptr)) {
                // The host may be null, in which case the title stays empty. The string belongs to
                // the parsed URI, so it is copied before the unref.
                if (const char* host = g_uri_get_host(uri)) shown = host;
                g_uri_unref(uri);
            }
        }
        WebBrowserHistoryStore::shared().recordVisit(*model->currentURL, shown);
    });
}

WebPageView::~WebPageView() {
    // When viewFor deletes a view its model is already gone and the lock fails. Otherwise the
    // model must drop its host here.
    if (auto m = model_.lock()) m->setPageHost(nullptr);
}

void WebPageView::commitAddress() {
    auto text = std::string(address_.get_text());
    auto url = WelcomeTabModel::resolveURL(text);
    // Text that yields no address changes nothing: the entry keeps its text and the page stays.
    if (!url) return;
    if (auto m = model_.lock()) m->navigate(*url);
    // Focus moves to the page so that keys reach it next. The widget is null when WebKit could not
    // be loaded.
    if (webWidget_) webWidget_->grab_focus();
}

} // namespace orvane
