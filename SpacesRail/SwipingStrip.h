#pragma once

// Panels side by side, each as wide as the strip, shifted left by the model's position (one
// width per unit) on whole device pixels; and the spring that moves the model to a position.
#include "RailSwipeModel.h"

#include <gtkmm.h>

#include <vector>

namespace spacesrail {

class SwipingStrip : public Gtk::Widget {
public:
    explicit SwipingStrip(RailSwipeModel& model);
    ~SwipingStrip() override;

    // The panels, in order; a widget already on the strip keeps its place in the new order.
    void setPanels(const std::vector<Gtk::Widget*>& panels);
    const std::vector<Gtk::Widget*>& panels() const { return panels_; }
    // The horizontal shift of the content for a position, width and display scale.
    static double shift(double position, double width, int scale);

    // Springs the model to a position on this widget's frame clock; done runs when the move is
    // logically complete (0.28 s in). A new move replaces a running one, which never completes.
    void railMove(double to, std::function<void()> done = nullptr);
    bool isMoving() const { return tick_ != 0; }

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    RailSwipeModel& model_;
    std::size_t token_ = 0;
    std::vector<Gtk::Widget*> panels_;
    guint tick_ = 0;
    gint64 moveStart_ = 0;
    double moveFrom_ = 0, moveTo_ = 0;
    bool completed_ = false;
    std::function<void()> done_;
};

} // namespace spacesrail
