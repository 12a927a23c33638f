#pragma once

#include "OrvaneUUID.h"
#include "foundation/TabKind.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvane {

// What a web view does for its model; the views layer implements it with a real web view.
class WebPageHost {
public:
    virtual ~WebPageHost() = default;
    virtual void load(const std::string& url) = 0;
    virtual void stopAndBlank() = 0;
    virtual void focus() = 0;
};

// The model of one web pane. Its profile is fixed at creation: switching profile means
// a new model.
class WebBrowserViewModel {
public:
    explicit WebBrowserViewModel(UUID profileID) : profileID_(profileID) {}

    const UUID& profileID() const { return profileID_; }
    std::optional<std::string> currentURL;
    std::string pageTitle;
    std::optional<std::string> faviconRawData;
    bool usesCamera = false;
    bool usesMicrophone = false;

    void navigate(const std::string& url);
    void teardown();
    bool isTornDown() const { return tornDown_; }
    // The last address asked for, also before a page host is attached.
    const std::optional<std::string>& requestedURL() const { return requestedURL_; }

    void setPageHost(std::shared_ptr<WebPageHost> host) { host_ = std::move(host); }
    const std::shared_ptr<WebPageHost>& pageHost() const { return host_; }

    // Reports from the page; the owning tab installs these.
    std::function<void()> onCaptureStateChanged;
    std::function<void(const std::string& title, const std::string& body)> onWebNotification;
    std::function<void(const std::string& title)> onTitleChanged;
    std::function<void(const std::string& url, bool foreground)> onOpenURLInNewTab;
    std::function<void(const std::string& url, SplitDirection direction)> onOpenURLInSplit;
    std::function<void()> onDidBecomeFirstResponder;
    std::function<void()> onFaviconChanged;

    // The page's title changed (from the page host).
    void noteTitle(const std::string& title);
    // The page's icon changed; `bytes` is an encoded image (PNG from the page host).
    void noteFavicon(std::string bytes);

private:
    UUID profileID_;
    bool tornDown_ = false;
    std::optional<std::string> requestedURL_;
    std::shared_ptr<WebPageHost> host_;
};

} // namespace orvane
