#pragma once

#include "foundation/SettingsChangeAnnouncer.h"
#include "notes/NoteTagConfig.h"

#include <vector>

namespace orvane {

class OrvaneUserDefaults;

// The notes feature's switches and tag list. They live in the user defaults, not in the
// configuration file; every change is written at once. Main thread only.
class NotesSettings : public SettingsChangeAnnouncer {
public:
    static constexpr const char* enableNotesKey = "orvane.enableNotes";
    static constexpr const char* showAddNoteButtonKey = "orvane.showAddNoteButton";
    static constexpr const char* noteTagsKey = "orvane.noteTags";

    explicit NotesSettings(OrvaneUserDefaults& defaults);
    NotesSettings(const NotesSettings&) = delete;
    NotesSettings& operator=(const NotesSettings&) = delete;

    bool enableNotes() const { return enableNotes_; }
    bool showAddNoteButton() const { return showAddNoteButton_; }
    const std::vector<NoteTagConfig>& noteTags() const { return noteTags_; }
    void setEnableNotes(bool value);
    void setShowAddNoteButton(bool value);
    void setNoteTags(std::vector<NoteTagConfig> value);

private:
    OrvaneUserDefaults& defaults_;
    bool isLoading_ = false;
    bool enableNotes_ = true;
    bool showAddNoteButton_ = true;
    std::vector<NoteTagConfig> noteTags_ = NoteTagConfig::defaults();
};

} // namespace orvane
