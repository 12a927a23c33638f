/*
 * Checks the note format by itself and then the store against a real temporary folder. The first
 * test compares the written text exactly and reads it back. The second adds notes and a file,
 * opens another store on the same folder to show that the state comes from disk, and then removes
 * everything step by step.
 */
#include "notes/NotesStore.h"

#include "testing/TestHome.h"

#include <gtest/gtest.h>

namespace orvane {

TEST(NotesStore, NoteFilesReadBackAsWritten) {
    ScratchNote n;
    n.id = *UUID::parse("0e8b3c1a-0000-4000-8000-00000000000a");
    n.text = "line one\nline two";
    // Whole seconds, so the time compares equal after passing through the file's format.
    n.createdAt = n.updatedAt = std::chrono::system_clock::from_time_t(1700000000);
    n.order = -3;
    n.tagIDs = {"todo", "auth"};
    n.attachmentIDs = {*UUID::parse("11111111-2222-4333-8444-555555555555")};
    auto text = NotesStore::fileText(n);
    // The id was given in lower case and is written in upper case. The text had no final newline;
    // the file adds one and parse removes it again.
    EXPECT_EQ(text, "---\nid: 0E8B3C1A-0000-4000-8000-00000000000A\ncreated: 2023-11-14T22:13:20Z\n"
                    "updated: 2023-11-14T22:13:20Z\norder: -3\ntags: todo,auth\n"
                    "attachments: 11111111-2222-4333-8444-555555555555\n---\n\nline one\nline two\n");
    auto back = NotesStore::parse(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->id, n.id);
    EXPECT_EQ(back->text, n.text);
    EXPECT_EQ(back->order, -3);
    EXPECT_EQ(back->tagIDs, n.tagIDs);
    EXPECT_EQ(back->attachmentIDs, n.attachmentIDs);
    EXPECT_EQ(back->createdAt, n.createdAt);
    // Not note files: no header, an unclosed header, no id.
    for (const char* bad : {"just text", "---\nid: 0E8B3C1A-0000-4000-8000-00000000000A\nno end", "---\norder: 1\n---\n\nx"})
        EXPECT_FALSE(NotesStore::parse(bad)) << bad;
}

TEST(NotesStore, NotesAndAttachmentsLiveInTheProjectFolder) {
    testing::TestHome home;
    home.write("report.txt", "findings");
    auto file = (home.path() / "report.txt").string();
    {
        NotesStore store(home.path());
        EXPECT_EQ(store.addNote("first", {}, {}), "");
        // One good and one missing path: the note and the good file are kept, and only the missing
        // one is reported.
        EXPECT_EQ(store.addNote("second", {"t"}, {file, (home.path() / "missing.txt").string()}),
                  (home.path() / "missing.txt").string() + ": not a readable file");
        ASSERT_EQ(store.notes().size(), 2u);
        auto json = store.toJSON(store.notes());
        ASSERT_EQ(json[0]["attachments"].size(), 1u);
        EXPECT_EQ(json[0]["attachments"][0]["name"], "report.txt");
        // "findings" is 8 bytes long.
        EXPECT_EQ(json[0]["attachments"][0]["size"], 8);
    }
    // A new store reads the same notes back, newest first, with the attachment index.
    NotesStore again(home.path());
    // "first" got order 0 and "second" order 1, so sorting by falling order puts "second" on top.
    ASSERT_EQ(again.notes().size(), 2u);
    EXPECT_EQ(again.notes()[0].text, "second");
    auto attachment = again.notes()[0].attachmentIDs.at(0);
    EXPECT_EQ(again.toJSON(again.notes())[0]["attachments"][0]["id"], attachment.uuidString());
    EXPECT_EQ(again.detach(again.notes()[0].id, attachment), NotesStore::Removal::removed);
    // The id has left the note by now, so repeating the call finds nothing.
    EXPECT_EQ(again.detach(again.notes()[0].id, attachment), NotesStore::Removal::notFound);
    // Takes a copy of the id, since the note that holds it is erased by the first delete and the
    // id is used again afterwards.
    auto first = again.notes()[1].id;
    EXPECT_EQ(again.deleteNote(first), NotesStore::Removal::removed);
    EXPECT_EQ(again.deleteNote(first), NotesStore::Removal::notFound);
    EXPECT_FALSE(std::filesystem::exists(again.scratchpadDir() / (first.uuidString() + ".md")));
    EXPECT_EQ(again.clearAll(), "");
    // Only "second" was left for clearAll; a fresh store confirms that its file is gone too.
    EXPECT_TRUE(NotesStore(home.path()).notes().empty());
}

} // namespace orvane
