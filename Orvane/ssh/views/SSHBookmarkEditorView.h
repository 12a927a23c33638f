#pragma once

#include "ssh/SSHBookmark.h"

#include <gtkmm.h>

#include <functional>
#include <optional>

namespace orvane {

// The sheet that creates or edits a bookmark, tests the typed connection and, on Save, keeps
// the secret and hands the bookmark on. The owner stores the bookmark itself.
namespace SSHBookmarkEditorView {
void present(Gtk::Window* parent, const std::optional<SSHBookmark>& bookmark,
             std::function<void(const SSHBookmark&)> onSave, std::function<void()> onCancel);
} // namespace SSHBookmarkEditorView

} // namespace orvane
