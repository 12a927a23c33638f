/*
 * Passes a pane's requests to its page host and the page's reports to the owning tab's callbacks,
 * and works with either side absent.
 */
#include "browser/WebBrowserViewModel.h"

namespace orvane {

// Without a host nothing will load, so the address becomes the current one directly; with a host,
// currentURL is not touched here.
void WebBrowserViewModel::navigate(const std::string& url) {
    requestedURL_ = url;
    if (host_)
        host_->load(url);
    else
        currentURL = url;
}

// The flag is set before the host is called, so a nested call returns at once. Clearing the
// callbacks releases whatever they captured.
void WebBrowserViewModel::teardown() {
    if (tornDown_) return;
    tornDown_ = true;
    if (host_) host_->stopAndBlank();
    onCaptureStateChanged = nullptr;
    onWebNotification = nullptr;
    onTitleChanged = nullptr;
    onOpenURLInNewTab = nullptr;
    onOpenURLInSplit = nullptr;
    onDidBecomeFirstResponder = nullptr;
    onFaviconChanged = nullptr;
}

void WebBrowserViewModel::noteTitle(const std::string& title) {
    pageTitle = title;
    if (onTitleChanged) onTitleChanged(title);
}

void WebBrowserViewModel::noteFavicon(std::string bytes) {
    // Repeated bytes are not reported again. An unset icon differs from empty bytes, so a first
    // report goes through.
    if (faviconRawData == bytes) return;
    faviconRawData = std::move(bytes);
    if (onFaviconChanged) onFaviconChanged();
}

} // namespace orvane
