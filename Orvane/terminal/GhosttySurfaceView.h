#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace orvane {

class TerminalSurface;

// The grid a pane view offers its surface.
struct SurfaceGridMetrics {
    std::uint16_t cols = 80;
    std::uint16_t rows = 24;
    std::uint32_t cellWidth = 8;   // pixels
    std::uint32_t cellHeight = 17; // pixels
    double scale = 1.0;
    double widthPoints = 0;
    double heightPoints = 0;
};

// What a session needs of its pane view. The widget layer implements it; a view without a
// display (tests, background panes) implements it too.
class GhosttySurfaceView {
public:
    virtual ~GhosttySurfaceView() = default;
    // Expires with the view, so that sessions never reach a view that is gone.
    std::weak_ptr<void> lifetime() const { return lifetime_; }
    virtual bool isInWindow() const = 0;
    virtual SurfaceGridMetrics gridMetrics() const = 0;
    // The surface exists: the view starts drawing it.
    virtual void surfaceAttached(const std::shared_ptr<TerminalSurface>& surface) = 0;
    virtual void surfaceDetached() = 0;
    // Gives the surface the grid that fits the view now.
    virtual void updateSurfaceSize() = 0;
    virtual void resetLastReportedSize() = 0;
    virtual void takeFocus() = 0;
    // The terminal could not start: the pane says why instead of staying blank.
    virtual void showStartFailure(const std::string& reason) = 0;
    // Variables by which the engine that draws the view names itself to the program.
    virtual std::vector<std::pair<std::string, std::string>> environment() const { return {}; }

private:
    std::shared_ptr<void> lifetime_ = std::make_shared<int>(0);
};

// A weak reference to a pane view.
class SurfaceViewRef {
public:
    SurfaceViewRef() = default;
    SurfaceViewRef(GhosttySurfaceView* view) { *this = view; }
    SurfaceViewRef& operator=(GhosttySurfaceView* view) {
        view_ = view;
        alive_ = view ? view->lifetime() : std::weak_ptr<void>();
        return *this;
    }
    GhosttySurfaceView* get() const { return alive_.expired() ? nullptr : view_; }
    GhosttySurfaceView* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }
    bool operator==(const GhosttySurfaceView* other) const { return get() == other; }

private:
    GhosttySurfaceView* view_ = nullptr;
    std::weak_ptr<void> alive_;
};

// A pane view with no display: a fixed grid, nothing drawn.
class HeadlessSurfaceView : public GhosttySurfaceView {
public:
    explicit HeadlessSurfaceView(SurfaceGridMetrics metrics = {}) : metrics_(metrics) {}
    bool isInWindow() const override { return true; }
    SurfaceGridMetrics gridMetrics() const override { return metrics_; }
    void surfaceAttached(const std::shared_ptr<TerminalSurface>& surface) override { surface_ = surface; }
    void surfaceDetached() override { surface_.reset(); }
    void updateSurfaceSize() override;
    void resetLastReportedSize() override { lastCols_ = lastRows_ = 0; }
    void takeFocus() override { ++focusCount; }
    void showStartFailure(const std::string& reason) override { startFailure = reason; }
    void setMetrics(SurfaceGridMetrics metrics) { metrics_ = metrics; }

    int focusCount = 0;
    std::string startFailure;
    // Called whenever a new grid went to the surface (the session moves its replay floor).
    std::function<void()> onSizeApplied;

private:
    SurfaceGridMetrics metrics_;
    std::weak_ptr<TerminalSurface> surface_;
    std::uint16_t lastCols_ = 0, lastRows_ = 0;
};

} // namespace orvane
