/*
 * A search entry whose edits go out through one callback and whose text can be replaced from
 * outside; one flag, raised in both directions, keeps either from setting off the other.
 */
#include "shell/views/SearchFieldView.h"

namespace orvane {

SearchFieldView::SearchFieldView(std::function<void(const std::string&)> onTextChanged)
    : onTextChanged_(std::move(onTextChanged)) {
    add_css_class("orvane-search-field");
    g_object_set(gobj(), "placeholder-text", "Search", nullptr);
    // Every keystroke reaches the binding, not only after the entry's usual pause.
    set_search_delay(0);
    signal_changed().connect([this] {
        if (isUpdating_) return;
        isUpdating_ = true;
        if (onTextChanged_) onTextChanged_(get_text());
        isUpdating_ = false;
    });
}

void SearchFieldView::setText(const std::string& text) {
    if (get_text().raw() == text) return;
    // Read before the replacement, which moves the caret: with 1 to 2 selected, "abc" becomes
    // "abcdef" and 1 to 2 is selected again.
    int start = 0, end = 0;
    bool selected = get_selection_bounds(start, end);
    int caret = get_position();
    isUpdating_ = true;
    Gtk::SearchEntry::set_text(text);
    isUpdating_ = false;
    if (selected)
        select_region(start, end);
    else
        set_position(caret);
}

} // namespace orvane
