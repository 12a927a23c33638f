/*
 * Checks the focus rules on hand-built situations, with no display. Each test fills a
 * KeyWindowSituation, runs the planner once per situation and compares the plan's handles and
 * notes. The note texts are compared literally, so rewording them in the planner means changing
 * them here.
 */
#include "shell/KeyWindowRestore.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {
// Only their addresses matter: they give three distinct non-null handles, which are compared and
// never dereferenced.
int a, b, c;
// The defaults describe a window that can take focus, with no sheet, so a test spells out only
// what differs. canBecomeKey keeps its own default, true.
KeyWindowCandidate window(const void* h, std::string title, bool visible = true, bool mini = false,
                          std::optional<bool> sheet = std::nullopt) {
    KeyWindowCandidate w;
    w.handle = h;
    w.title = std::move(title);
    w.visible = visible;
    w.miniaturized = mini;
    w.sheetVisible = sheet;
    return w;
}
} // namespace

TEST(KeyWindowRestore, ChoosesPreferredThenMainThenFirstSuitable) {
    struct Case {
        const char* name;
        std::vector<KeyWindowCandidate> windows;
        const void* preferred;
        const void* main;
        const void* expected;
    };
    // In the third case A is preferred but minimised and main is null, so both lookups fail and
    // the scan passes over A to B. In the last, no lookup succeeds and the plan names no window.
    const Case cases[] = {
        {"preferred still usable", {window(&a, "A"), window(&b, "B")}, &b, &a, &b},
        {"preferred minimised: main", {window(&a, "A"), window(&b, "B", false, true)}, &b, &a, &a},
        {"no main: first in order",
         {window(&a, "A", false, true), window(&b, "B"), window(&c, "C")},
         &a,
         nullptr,
         &b},
        {"only minimised: nothing", {window(&a, "A", false, true)}, &a, &a, nullptr},
    };
    for (const auto& k : cases) {
        // The three flags are active, key window and modal window, in that order; this combination
        // is the one that lets focus be restored.
        KeyWindowSituation s{k.windows, k.preferred, k.main, true, false, false};
        auto plan = planKeyWindowRestore(s);
        EXPECT_EQ(plan.restoreTo, k.expected) << k.name;
        ASSERT_FALSE(plan.notes.empty()) << k.name;
        // rfind from position 0 is a prefix test: the listing must come first even when nothing is
        // restored.
        EXPECT_EQ(plan.notes.front().rfind("no key window. windows: [", 0), 0u) << k.name;
    }
}

TEST(KeyWindowRestore, NotesListEveryWindowAndTheRestoredOne) {
    // A is hidden and minimised, so B is chosen; its empty title must read "untitled" in both
    // notes. Its visible sheet is listed but not ended.
    KeyWindowSituation s{{window(&a, "Notes", false, true), window(&b, "", true, false, true)},
                         nullptr,
                         nullptr,
                         true,
                         false,
                         false};
    auto plan = planKeyWindowRestore(s);
    ASSERT_EQ(plan.notes.size(), 2u);
    EXPECT_EQ(plan.notes[0],
              "no key window. windows: [Notes vis:false key:true -] [untitled vis:true key:true "
              "sheet(visible)]");
    EXPECT_EQ(plan.notes[1], "key window restored to untitled");
}

TEST(KeyWindowRestore, InvisibleSheetsEndEvenInTheBackgroundAndNothingElseHappens) {
    for (bool active : {false, true}) {
        // The modal flag is true in both rounds, so the focus part is skipped whichever value
        // active has.
        KeyWindowSituation s{
            {window(&a, "Main", true, false, false), window(&b, "Other")}, &a, &a, active, false, true};
        auto plan = planKeyWindowRestore(s);
        ASSERT_EQ(plan.endSheetOn.size(), 1u);
        EXPECT_EQ(plan.endSheetOn[0], &a);
        // A modal window is up (or we are in the background): only the sheet is handled.
        EXPECT_EQ(plan.notes, std::vector<std::string>{"orphan sheet ended on Main"});
        EXPECT_EQ(plan.restoreTo, nullptr);
    }
}

TEST(KeyWindowRestore, AKeyWindowOrBackgroundLeavesFocusAlone) {
    // Each situation has one reason to stop: the first already has a key window, the second is not
    // active. A is suitable in both, so an unset restoreTo comes from those flags and not from a
    // lack of candidates.
    KeyWindowSituation key{{window(&a, "A")}, &a, &a, true, true, false};
    KeyWindowSituation background{{window(&a, "A")}, &a, &a, false, false, false};
    for (const auto& s : {key, background}) {
        auto plan = planKeyWindowRestore(s);
        EXPECT_TRUE(plan.notes.empty());
        EXPECT_EQ(plan.restoreTo, nullptr);
    }
}
