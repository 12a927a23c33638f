#pragma once

#include <gtkmm.h>

#include <memory>

typedef struct _WebKitWebView WebKitWebView;

namespace orvane {

class WebBrowserViewModel;

// A web pane: an address bar over a WebKit web view that serves as its model's page host.
// The model keeps the view for its life, so switching tabs never reloads the page.
class WebPageView : public Gtk::Box {
public:
    explicit WebPageView(const std::shared_ptr<WebBrowserViewModel>& model);
    ~WebPageView() override;
    WebKitWebView* webView() const { return webView_; }
    void focusAddressBar() { address_.grab_focus(); }

    // The view of a model, made on first use and kept while the model lives.
    static WebPageView* viewFor(const std::shared_ptr<WebBrowserViewModel>& model);

private:
    void commitAddress();
    void recordVisitSoon();
    std::weak_ptr<WebBrowserViewModel> model_;
    Gtk::Entry address_;
    WebKitWebView* webView_ = nullptr;
    Gtk::Widget* webWidget_ = nullptr;
};

} // namespace orvane
