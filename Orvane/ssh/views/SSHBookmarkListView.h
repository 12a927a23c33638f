#pragma once

#include <gtkmm.h>

namespace orvane {

// The SSH page of the settings window: the saved bookmarks with edit and delete, and the
// hosts of ~/.ssh/config with Refresh, "+ Bookmark" and "Import All".
Gtk::Widget* makeSSHBookmarkListView();

} // namespace orvane
