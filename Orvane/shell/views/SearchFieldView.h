#pragma once

#include "platform/ui/OrvaneGtk.h"

#include <functional>
#include <string>

namespace orvane {

// The application's small search box, bound to a text, with flat chrome of its own that follows
// the light and dark palette.
class SearchFieldView : public Gtk::SearchEntry {
public:
    explicit SearchFieldView(std::function<void(const std::string&)> onTextChanged);
    // The binding's value from outside: replaces the text only when it differs, keeping the
    // caret or selection where it was.
    void setText(const std::string& text);

private:
    std::function<void(const std::string&)> onTextChanged_;
    bool isUpdating_ = false;
};

} // namespace orvane
