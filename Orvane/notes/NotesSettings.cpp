#include "notes/NotesSettings.h"

#include "platform/OrvaneUserDefaults.h"

namespace orvane {

NotesSettings::NotesSettings(OrvaneUserDefaults& defaults) : defaults_(defaults) {
    isLoading_ = true;
    if (defaults_.object(enableNotesKey)) enableNotes_ = defaults_.boolValue(enableNotesKey);
    if (defaults_.object(showAddNoteButtonKey))
        showAddNoteButton_ = defaults_.boolValue(showAddNoteButtonKey);
    if (auto stored = defaults_.object(noteTagsKey); stored && stored->is_array()) {
        // A list that does not decode as a whole keeps the default tags.
        try {
            noteTags_ = stored->get<std::vector<NoteTagConfig>>();
        } catch (const JSONValue::exception&) {
        }
    }
    isLoading_ = false;
}

void NotesSettings::setEnableNotes(bool value) {
    announceChange();
    enableNotes_ = value;
    if (!isLoading_) defaults_.set(enableNotesKey, enableNotes_);
}

void NotesSettings::setShowAddNoteButton(bool value) {
    announceChange();
    showAddNoteButton_ = value;
    if (!isLoading_) defaults_.set(showAddNoteButtonKey, showAddNoteButton_);
}

void NotesSettings::setNoteTags(std::vector<NoteTagConfig> value) {
    announceChange();
    noteTags_ = std::move(value);
    if (isLoading_) return;
    JSONValue encoded;
    try {
        encoded = noteTags_;
        (void)encoded.dump(); // text that is not UTF-8 cannot be written
    } catch (const JSONValue::exception&) {
        return; // not encodable: the list stays as assigned but is not stored
    }
    defaults_.set(noteTagsKey, encoded);
}

} // namespace orvane
