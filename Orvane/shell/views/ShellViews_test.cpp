// The shared views on a real display: icon lookup, swatches, search field, helpers, card
// frame, agent toolbar and window chrome.
#include "OrvaneUUID.h"
#include "platform/MainLoopTestHelper.h"
#include "platform/ui/OrvaneGtk.h"
#include "shell/OpenedItems.h"
#include "shell/views/ActionIconLabel.h"
#include "shell/views/OrvaneApplication.h"
#include "shell/views/BotToolbarSegmented.h"
#include "shell/views/CardContainer.h"
#include "shell/views/ColorSwatch.h"
#include "shell/views/SearchFieldView.h"
#include "shell/views/ShellViewHelpers.h"
#include "shell/views/WindowChrome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace orvane;
namespace fs = std::filesystem;

namespace {

// Gives each test an images folder of its own under the temporary directory, an empty icon cache
// and, through show, a real window. Toolkit setup runs once for the whole suite.
class ShellViews : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static auto app =
            Gtk::Application::create("dev.orvane.shell-views", Gio::Application::Flags::NON_UNIQUE);
        // The application object is created but not run, so the toolkit is initialised by hand
        // before styles are installed.
        gtk_init();
        installApplicationStyles(false);
    }
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("orvane-views-" + UUID::random().uuidString());
        fs::create_directories(dir_ / "images");
        // The icon folder and the cache are shared by all tests. Answers are remembered by name
        // and size, so without the clearing a result from an earlier test's folder could be
        // returned here.
        ActionIconLabel::imagesDirectory() = dir_ / "images";
        ActionIconLabel::clearCache();
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    void writeFile(const std::string& name, const std::string& text) {
        std::ofstream(dir_ / "images" / name) << text;
    }
    void writePNG(const std::string& name, bool opaque) {
        auto image = Gdk::Pixbuf::create(Gdk::Colorspace::RGB, true, 8, 8, 8);
        // The last byte of the fill is alpha: ff makes the picture solid, 00 leaves the same
        // colour entirely invisible.
        image->fill(opaque ? 0x3366ccff : 0x3366cc00);
        image->save((dir_ / "images" / name).string(), "png");
    }
    // The window is held by the fixture, so the returned reference stays valid until the test ends
    // or show is called again. The main loop has to turn before the window is mapped, and focus
    // and size checks depend on that.
    Gtk::Window& show(Gtk::Widget& child) {
        window_ = std::make_unique<Gtk::Window>();
        window_->set_default_size(400, 300);
        window_->set_child(child);
        window_->present();
        runMainLoopUntil([&] { return window_->get_mapped(); }, 10);
        return *window_;
    }
    fs::path dir_;
    std::unique_ptr<Gtk::Window> window_;
};

TEST_F(ShellViews, IconLookupCachesEveryAnswerPerNameAndSize) {
    // A miss is remembered: a file that appears later is not seen at that size.
    EXPECT_FALSE(ActionIconLabel::loadIcon("agent", {"svg", "pdf", "png"}, 15, 15));
    // The file now exists, yet the next lookup at 15 by 15 must still fail, because the earlier
    // miss is the remembered answer.
    writePNG("agent.png", true);
    EXPECT_FALSE(ActionIconLabel::loadIcon("agent", {"svg", "pdf", "png"}, 15, 15));
    // Another size is another key, looked up afresh.
    auto at16 = ActionIconLabel::loadIcon("agent", {"svg", "pdf", "png"}, 16, 16);
    ASSERT_TRUE(at16);
    // Comparing the pointers shows that the second lookup returned the same object and did not
    // load an equal one.
    EXPECT_EQ(ActionIconLabel::loadIcon("agent", {"svg", "pdf", "png"}, 16, 16).get(), at16.get());
}

TEST_F(ShellViews, InvisibleImagesAreSkippedAndEmSizedSVGsAccepted) {
    // The SVG is valid but fully transparent. As svg comes first in the list, getting an image at
    // all means the lookup passed over it and went on to the solid PNG.
    writeFile("ghost.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16">)"
                           R"(<rect width="16" height="16" fill="#000" fill-opacity="0"/></svg>)");
    writePNG("ghost.png", true);
    auto image = ActionIconLabel::loadIcon("ghost", {"svg", "pdf", "png"}, 15, 15);
    ASSERT_TRUE(image);
    EXPECT_TRUE(ActionIconLabel::hasVisiblePixels(image, 15, 15));
    writePNG("clear.png", false);
    // Here the transparent PNG is the only candidate, so nothing is left to return.
    EXPECT_FALSE(ActionIconLabel::loadIcon("clear", {"svg", "pdf", "png"}, 15, 15));

    writeFile("em.svg",
              R"(<svg xmlns="http://www.w3.org/2000/svg" width="1em" height="1em" viewBox="0 0 24 24">)"
              R"(<path fill="currentColor" d="M2 2h20v20H2z"/></svg>)");
    EXPECT_TRUE(ActionIconLabel::loadIcon("em", {"svg", "pdf", "png"}, 15, 15));
    // The image has visible pixels at 15 by 15, but an area of zero width holds none.
    EXPECT_FALSE(ActionIconLabel::hasVisiblePixels(image, 0, 15));
}

TEST_F(ShellViews, SwatchesAreCachedByTheirTextAndDrawTheirColour) {
    // The cache outlives a single test, so the checks below count from its present size and do not
    // assume it starts empty.
    auto before = ColorSwatch::cacheSize();
    auto red = ColorSwatch::image("#FF0000");
    EXPECT_EQ(ColorSwatch::image("#FF0000").get(), red.get());
    ColorSwatch::image("ff0000");
    ColorSwatch::image("ff0000ff");
    // The key is the text as written: "#FF0000", "ff0000" and "ff0000ff" are one colour but three
    // entries, and the repeated "#FF0000" adds none.
    EXPECT_EQ(ColorSwatch::cacheSize(), before + 3);
    for (const char* text : {"#FF0000", "ff0000", "ff0000ff"})
        EXPECT_EQ(ColorSwatch::fillColor(text).to_string(), Gdk::RGBA("#ff0000").to_string()) << text;
    // The label colour is never cached; an unreadable text takes the accent and is.
    ColorSwatch::image("Label");
    ColorSwatch::image("LABEL");
    // Still three entries after both spellings of the label colour; "xyz" below then brings the
    // count to four.
    EXPECT_EQ(ColorSwatch::cacheSize(), before + 3);
    EXPECT_EQ(ColorSwatch::fillColor("LABEL").to_string(), ColorSwatch::fillColor("label").to_string());
    ColorSwatch::image("xyz");
    EXPECT_EQ(ColorSwatch::cacheSize(), before + 4);
    EXPECT_NE(ColorSwatch::fillColor("xyz").to_string(), ColorSwatch::fillColor("label").to_string());
    // Each call makes a new image, so the picture for no colour is not shared.
    EXPECT_NE(ColorSwatch::noneImage().get(), ColorSwatch::noneImage().get());
    EXPECT_EQ(red->get_intrinsic_width(), 12);
}

TEST_F(ShellViews, SearchFieldBindsBothWaysAndKeepsTheCaret) {
    std::vector<std::string> bound;
    SearchFieldView field([&](const std::string& t) { bound.push_back(t); });
    show(field);
    int position = 0;
    // A length of -1 inserts the text up to its end, and position is moved past what was inserted.
    // This goes through the entry like typing, so the callback must hear of it.
    field.insert_text("abc", -1, position);
    // Only the last value is checked, which leaves open how many change signals one insertion
    // causes.
    ASSERT_FALSE(bound.empty());
    EXPECT_EQ(bound.back(), "abc");
    auto count = bound.size();
    field.select_region(1, 2);
    // The same text returns early and leaves the selection alone. The longer text further down
    // takes the other path, where the selection is lost and put back, so both paths are checked
    // with the range 1 to 2.
    field.setText("abc");
    int start = 0, end = 0;
    ASSERT_TRUE(field.get_selection_bounds(start, end));
    EXPECT_EQ(std::pair(start, end), std::pair(1, 2));
    field.setText("abcdef");
    EXPECT_EQ(field.get_text(), "abcdef");
    ASSERT_TRUE(field.get_selection_bounds(start, end));
    EXPECT_EQ(std::pair(start, end), std::pair(1, 2));
    // Text set from outside is not echoed back to the binding.
    EXPECT_EQ(bound.size(), count);
    gchar* placeholder = nullptr;
    g_object_get(field.gobj(), "placeholder-text", &placeholder, nullptr);
    EXPECT_STREQ(placeholder, "Search");
    // g_object_get hands over a copy of the string, which the caller must free.
    g_free(placeholder);
}

TEST_F(ShellViews, HidingWhatHoldsTheFocusClearsItFirst) {
    Gtk::Box outer(Gtk::Orientation::VERTICAL, 0);
    auto* inner = Gtk::make_managed<Gtk::Box>();
    auto* entry = Gtk::make_managed<Gtk::Entry>();
    inner->append(*entry);
    outer.append(*inner);
    auto& window = show(outer);
    entry->grab_focus();
    runMainLoopFor(0.1);
    // A Gtk::Entry passes focus to a text widget inside it, so the focus may be that child and not
    // the entry.
    ASSERT_TRUE(window.get_focus() &&
                (window.get_focus() == entry || window.get_focus()->get_parent() == entry));
    // Hides the box around the entry and not the entry itself, so the focus is found only by
    // climbing through its parents.
    setHiddenIfChanged(*inner, true);
    EXPECT_FALSE(inner->get_visible());
    EXPECT_EQ(window.get_focus(), nullptr);
    // A second call with the same value takes the early return and must change nothing.
    setHiddenIfChanged(*inner, true);
    EXPECT_FALSE(inner->get_visible());
    setHiddenIfChanged(*inner, false);
    EXPECT_TRUE(inner->get_visible());
}

TEST_F(ShellViews, ClosureItemsRunTheirHandlerEachTimeChosen) {
    int runs = 0;
    ClosureMenu menu({ClosureNSMenuItem("Reveal", std::nullopt, [&] { ++runs; }),
                      ClosureNSMenuItem("Other", std::string("trash"), [] {})});
    EXPECT_EQ(menu.model()->get_n_items(), 2);
    // Activated directly on the group, the action goes by its bare name; the "closure." prefix
    // belongs only to the names in the menu model.
    menu.actions()->activate_action("item0");
    menu.actions()->activate_action("item0");
    EXPECT_EQ(runs, 2);
}

TEST_F(ShellViews, RevealSelectsAnExistingFileAndOpensTheFolderOfAMissingOne) {
    auto file = dir_ / "images" / "note.txt";
    std::ofstream(file) << "x";
    EXPECT_EQ(revealTarget(file),
              (RevealTarget{RevealTarget::Kind::selectItem, Glib::filename_to_uri(file.string())}));
    // The same path is asked about again once the file is gone, so the changed answer comes from
    // the disk alone.
    fs::remove(file);
    EXPECT_EQ(revealTarget(file), (RevealTarget{RevealTarget::Kind::openFolder,
                                                Glib::filename_to_uri((dir_ / "images").string())}));
}

TEST_F(ShellViews, CardHeaderIsAHandleOnlyWithBothCallbacks) {
    auto noop = [](const CardDragValue&) {};
    struct Case {
        bool changed, ended, draggable;
    };
    // One callback without the other must leave the header fixed, since a drag needs both its
    // changes and its end reported. The cursor is checked along with the flag, so the header does
    // not look movable when it is not.
    for (auto c : {Case{true, true, true}, Case{true, false, false}, Case{false, true, false}}) {
        CardContainer::Fields f;
        f.title = "Files";
        f.icon = "folder";
        if (c.changed) f.onDragChanged = noop;
        if (c.ended) f.onDragEnded = noop;
        CardContainer card(f);
        EXPECT_EQ(card.isDraggable(), c.draggable);
        EXPECT_EQ(card.header().get_cursor() != nullptr, c.draggable);
    }
}

TEST_F(ShellViews, CardKeepsItsHeaderAndHidesWhileDraggedElsewhere) {
    writePNG("files.png", true);
    CardContainer::Fields f;
    f.title = "Files";
    f.icon = "folder";
    f.iconAsset = "files";
    f.content = [] {
        auto* tall = Gtk::make_managed<Gtk::Box>();
        // At 600 the content is twice the window's default height of 300, which puts pressure on
        // the layout; the header must still get its full 34.
        tall->set_size_request(50, 600);
        return tall;
    };
    CardContainer card(f);
    show(card);
    runMainLoopFor(0.2);
    EXPECT_EQ(card.header().get_height(), 34);
    // The named image stands in for the symbol.
    auto* icon = card.header().get_first_child();
    ASSERT_TRUE(icon);
    EXPECT_TRUE(icon->has_css_class("card-icon-asset"));
    EXPECT_TRUE(card.get_can_target());
    card.setDraggingPlaceholder(true);
    // While the card is dragged, neither it nor its placeholder takes pointer events, so they
    // reach what lies beneath. Ending the drag has to restore this, or the card would stay dead to
    // clicks.
    EXPECT_FALSE(card.get_can_target());
    EXPECT_TRUE(card.placeholder().has_css_class("shown"));
    EXPECT_FALSE(card.placeholder().get_can_target());
    card.setDraggingPlaceholder(false);
    EXPECT_TRUE(card.get_can_target());
}

TEST_F(ShellViews, ToolbarRunsAvailableToolsAndAsksBeforeTheOnesThatNeedIt) {
    // With no tools and the second argument false there is nothing to show, so the bar has no
    // children at all.
    EXPECT_EQ(BotToolbarSegmented({}, false, true, [] {}).get_first_child(), nullptr);

    int codexRuns = 0, claudeRuns = 0;
    ToolAction codex;
    codex.id = "codex";
    codex.displayName = "Codex";
    codex.systemName = "terminal";
    codex.isAvailable = false;
    codex.action = [&] { ++codexRuns; };
    ToolAction note;
    note.id = "notes.add";
    note.displayName = "Note";
    note.systemName = "note.text";
    BotToolbarSegmented bar({codex, note}, true, true, [&] { ++claudeRuns; });
    std::vector<Gtk::Widget*> children;
    for (auto* c = bar.get_first_child(); c; c = c->get_next_sibling())
        children.push_back(c);
    ASSERT_EQ(children.size(), 4u); // Claude, Codex, divider, note
    // The divider stands between Codex and the note tool, at index 2 of the four children.
    EXPECT_TRUE(children[2]->has_css_class("group-separator"));
    auto* claudeButton = dynamic_cast<ToolbarSegmentButton*>(children[0]);
    auto* codexButton = dynamic_cast<ToolbarSegmentButton*>(children[1]);
    ASSERT_TRUE(claudeButton && codexButton);
    EXPECT_TRUE(codexButton->has_css_class("unavailable"));
    codexButton->activateTool();
    // The button stays in the bar and can be activated, but an unavailable tool's action must not
    // run.
    EXPECT_EQ(codexRuns, 0);
    // Claude always asks first: nothing runs until the question is answered.
    show(bar);
    claudeButton->activateTool();
    runMainLoopFor(0.1);
    // The loop has turned since the activation, so a handler that was merely queued would have run
    // by now.
    EXPECT_EQ(claudeRuns, 0);
    EXPECT_EQ(ToolbarSegmentButton::confirmationTitle("Claude"), "Start Claude?");
    EXPECT_EQ(ToolbarSegmentButton::confirmationMessage("Claude"),
              "Claude will be started in the active terminal.");
}

TEST_F(ShellViews, OneFloatingTooltipAtATime) {
    Gtk::Box row;
    auto* a = Gtk::make_managed<Gtk::Button>("a");
    auto* b = Gtk::make_managed<Gtk::Button>("b");
    row.append(*a);
    row.append(*b);
    show(row);
    // The tooltip window is shared by the whole process, which is why showing one for b has to
    // take it away from a.
    auto& tips = FloatingTooltipWindow::shared();
    tips.update(*a, "A", std::nullopt, true);
    tips.update(*b, "B", std::string("sub"), true);
    runMainLoopFor(0.1);
    ASSERT_TRUE(tips.panel());
    EXPECT_EQ(tips.panel()->get_parent(), b);
    // Ends the tooltip for the widget that holds it, which also leaves no panel behind for later
    // tests.
    tips.update(*b, "B", std::nullopt, false);
    EXPECT_EQ(tips.panel(), nullptr);
}

TEST_F(ShellViews, ChromeFollowsFullScreenAndSettlesBursts) {
    Gtk::Box content;
    auto& window = show(content);
    WindowChromeState state;
    WindowFullScreenObserver observer(state);
    // Attaching reads the window's state at once; leaving the window reports "not full screen".
    state.set(true);
    observer.attach(&window);
    EXPECT_EQ(state.isFullScreen, window.is_fullscreen());
    state.set(true);
    observer.attach(nullptr);
    EXPECT_FALSE(state.isFullScreen);

    WindowConfigurator configurator(window);
    // Three updates arrive before the main loop turns. They must settle into a single background
    // refresh, and the last one, with true, decides that the window keeps its main style.
    configurator.update("p", true, false, "#000000");
    configurator.update("p", false, false, "#000000");
    configurator.update("p", true, false, "#000000");
    runMainLoopFor(0.5);
    EXPECT_EQ(configurator.backgroundRefreshes(), 1);
    EXPECT_TRUE(window.has_css_class("orvane-main"));

    Gtk::HeaderBar bar;
    TitlebarAccessory accessory(bar, TitlebarAccessory::Edge::trailing);
    auto* empty = Gtk::make_managed<Gtk::Box>();
    accessory.update(true, empty);
    int w = 0, h = 0;
    empty->get_size_request(w, h);
    // A box with no content would have no size of its own; the accessory gives it a request of 140
    // by 28.
    EXPECT_EQ(std::pair(w, h), std::pair(140, 28));
    accessory.update(false, empty);
    EXPECT_EQ(accessory.attached(), nullptr);
}

} // namespace

// A plain test without the fixture, as writing the file needs no window or icon folder.
TEST(NewDrawingFile, WrittenWholeOrTheReasonIsGiven) {
    auto folder = std::filesystem::temp_directory_path() / ("orvane-drawing-" + UUID::random().uuidString());
    std::filesystem::create_directories(folder);
    auto file = folder / "Untitled.excalidraw";
    ASSERT_TRUE(OrvaneApplication::createDrawingFile(file).has_value());
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, OpenedItems::newDrawingTemplate());
    // Pins the template's length in bytes, so an accidental edit to it shows up here even though
    // the comparison above would still pass.
    EXPECT_EQ(text.size(), 137u);
    // A folder that is not there: no file, and a reason that names the path for the alert.
    auto failed = OrvaneApplication::createDrawingFile(folder / "missing" / "d.excalidraw");
    ASSERT_FALSE(failed.has_value());
    EXPECT_NE(failed.error().find((folder / "missing" / "d.excalidraw").string()), std::string::npos);
    // The failed attempt must not create the missing folder on the way.
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
    std::filesystem::remove_all(folder);
}
