// Three canvas panes in a split, used as a person would: real programs, keys typed and text
// selected with xdotool, the window resized, and the drawn pixels read back from the screen.
#include "view/CanvasView.h"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace orvane::canvas;
using Clock = std::chrono::steady_clock;

namespace {

void pump(double seconds) {
    auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end)
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
}

bool pumpUntil(const std::function<bool()>& done, double seconds = 15) {
    auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        if (done()) return true;
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
    }
    return done();
}

// Runs a command without blocking the main loop, so the window keeps drawing meanwhile.
int run(const std::string& command) {
    GPid pid;
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    if (!g_spawn_async(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid,
                       nullptr))
        return -1;
    int status = -1;
    bool done = false;
    g_child_watch_add(pid, [](GPid, gint s, gpointer data) { *static_cast<int*>(data) = s; }, &status);
    pumpUntil([&] { return status != -1 || done; }, 30);
    return status;
}

TerminalLaunchSpec shell(const std::filesystem::path& home) {
    TerminalLaunchSpec s;
    s.argv = {"bash", "--norc", "--noprofile", "-i"};
    s.workingDirectory = home.string();
    s.environment = {{"HOME", home.string()}, {"PS1", "canvas$ "}, {"LANG", "C.UTF-8"}};
    return s;
}

// Screen pixels of a widget's area, as RGB bytes, from a screenshot of the root window.
struct Shot {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    bool load(const std::string& ppm) {
        std::ifstream in(ppm, std::ios::binary);
        std::string magic;
        int max;
        in >> magic >> width >> height >> max;
        in.get();
        rgb.resize(static_cast<std::size_t>(width * height * 3));
        in.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
        return magic == "P6" && max == 255 && in.good();
    }
    // Pixels in the rectangle that are not the panes' background: drawn text and colour.
    int inkPixels(int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = std::max(0, y0); y < std::min(height, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(width, x1); ++x) {
                const unsigned char* p = &rgb[static_cast<std::size_t>((y * width + x) * 3)];
                n += std::abs(p[0] - 0x1c) + std::abs(p[1] - 0x1c) + std::abs(p[2] - 0x1c) > 60;
            }
        return n;
    }
};

// One undecorated window at the screen's origin, with a home folder of its own.
class CanvasPanes : public ::testing::Test {
protected:
    void SetUp() override {
        app = Gtk::Application::create("dev.orvane.canvas-e2e", Gio::Application::Flags::NON_UNIQUE);
        gtk_init();
        home = std::filesystem::temp_directory_path() /
               ("orvane-canvas-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
                std::to_string(getpid()));
        std::filesystem::create_directories(home);
        owned = std::make_unique<Gtk::Window>();
        owned->set_decorated(false);
    }
    void TearDown() override {
        owned->unset_child();
        pump(0.2);
        owned.reset();
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }
    void show(const char* title, int width, int height, Gtk::Widget& child) {
        owned->set_title(title);
        owned->set_default_size(width, height);
        owned->set_child(child);
        owned->present();
    }
    Glib::RefPtr<Gtk::Application> app;
    std::filesystem::path home;
    std::unique_ptr<Gtk::Window> owned;
};

} // namespace

TEST_F(CanvasPanes, ThreePanesTypedIntoSelectedAndResized) {
    Gtk::Window& window = *owned;
    auto* left = Gtk::make_managed<CanvasView>(shell(home));
    auto* topRight = Gtk::make_managed<CanvasView>(shell(home));
    auto* bottomRight = Gtk::make_managed<CanvasView>(shell(home));
    auto* right = Gtk::make_managed<Gtk::Paned>(Gtk::Orientation::VERTICAL);
    right->set_start_child(*topRight);
    right->set_end_child(*bottomRight);
    right->set_position(330);
    auto* split = Gtk::make_managed<Gtk::Paned>(Gtk::Orientation::HORIZONTAL);
    split->set_start_child(*left);
    split->set_end_child(*right);
    split->set_position(600);
    show("Canvas panes", 1200, 700, *split);

    for (auto* pane : {left, topRight, bottomRight})
        ASSERT_TRUE(pumpUntil([&] { return pane->visibleText().find("canvas$") != std::string::npos && pane->framesDrawn() > 0; }))
            << pane->visibleText();
    int leftCols = left->cols();
    EXPECT_GE(leftCols, 60);

    // Type into each pane after clicking it, as a person would.
    auto typeInto = [&](int x, int y, const std::string& text) {
        ASSERT_EQ(run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1 sleep 0.2 type --delay 5 '" +
                      text + "' && xdotool key Return"),
                  0);
    };
    typeInto(300, 300, "echo hello-$((6*7))-canvas");
    EXPECT_TRUE(pumpUntil([&] { return left->visibleText().find("\nhello-42-canvas") != std::string::npos; }))
        << left->visibleText();
    typeInto(900, 150, "printf \"\\e[1;31mred\\e[0m \\u2500\\u2500\\u2524 \\u65e5\\u672c done-%s\\n\" $((1+1))");
    EXPECT_TRUE(pumpUntil([&] { return topRight->visibleText().find("\nred \u2500\u2500\u2524 \u65e5\u672c done-2") != std::string::npos; }))
        << topRight->visibleText();
    typeInto(900, 500, "TERM=xterm-256color htop -d 50");
    EXPECT_TRUE(pumpUntil([&] { return bottomRight->visibleText().find("PID") != std::string::npos; }))
        << bottomRight->visibleText();

    // Select the output line in the left pane with a drag: it lands in the PRIMARY selection.
    ASSERT_TRUE(pumpUntil([&] { return left->visibleText().find("canvas\n") != std::string::npos && left->visibleText().find("\ncanvas$") != std::string::npos; }));
    int row = 0;
    {
        auto text = left->visibleText();
        auto at = text.find("\nhello-42-canvas");
        for (std::size_t i = 0; i <= at; ++i)
            row += text[i] == '\n';
    }
    int cellH = 0, cellW = 0;
    {
        // The grid fills the pane: its cell size follows from the allocation.
        cellW = (left->get_width() - 4) / left->cols();
        cellH = (left->get_height() - 4) / left->rows();
    }
    int y = 2 + row * cellH + cellH / 2;
    ASSERT_EQ(run("xdotool mousemove 3 " + std::to_string(y) + " mousedown 1 sleep 0.1 mousemove " +
                  std::to_string(2 + 14 * cellW) + " " + std::to_string(y) + " sleep 0.1 mousemove " +
                  std::to_string(2 + 15 * cellW - 2) + " " + std::to_string(y) + " sleep 0.1 mouseup 1"),
              0);
    pump(0.3);
    EXPECT_EQ(left->selectionText(), "hello-42-canvas");
    std::string primary, clipboard = "untouched";
    bool gotPrimary = false, gotClipboard = false;
    window.get_primary_clipboard()->read_text_async([&](Glib::RefPtr<Gio::AsyncResult>& r) {
        try {
            primary = window.get_primary_clipboard()->read_text_finish(r);
        } catch (...) {
        }
        gotPrimary = true;
    });
    window.get_clipboard()->read_text_async([&](Glib::RefPtr<Gio::AsyncResult>& r) {
        try {
            clipboard = window.get_clipboard()->read_text_finish(r);
        } catch (...) {
            clipboard.clear();
        }
        gotClipboard = true;
    });
    ASSERT_TRUE(pumpUntil([&] { return gotPrimary && gotClipboard; }));
    EXPECT_EQ(primary, "hello-42-canvas");
    EXPECT_TRUE(clipboard.empty()) << "copying is explicit: " << clipboard;
    // Ctrl+Shift+C copies; Ctrl+Shift+V in another pane pastes it there.
    ASSERT_EQ(run("xdotool key ctrl+shift+c"), 0);
    bool copied = false;
    window.get_clipboard()->read_text_async([&](Glib::RefPtr<Gio::AsyncResult>& r) {
        try {
            clipboard = window.get_clipboard()->read_text_finish(r);
        } catch (...) {
        }
        copied = true;
    });
    ASSERT_TRUE(pumpUntil([&] { return copied; }));
    EXPECT_EQ(clipboard, "hello-42-canvas");
    ASSERT_EQ(run("xdotool mousemove 900 150 click 1 sleep 0.2 type 'echo pasted:' && xdotool key ctrl+shift+v Return"), 0);
    EXPECT_TRUE(pumpUntil([&] { return topRight->visibleText().find("\npasted:hello-42-canvas") != std::string::npos; }))
        << topRight->visibleText();

    // What the panes show is on the screen, in the text colour, where each pane is.
    auto shotFile = home / "canvas.ppm";
    ASSERT_EQ(run("import -window root -depth 8 " + shotFile.string()), 0);
    // (with ORVANE_CANVAS_SHOTS set, copies are kept there to look at)
    if (const char* keep = getenv("ORVANE_CANVAS_SHOTS"))
        run("convert " + shotFile.string() + " " + std::string(keep) + "/canvas-panes.png");
    Shot shot;
    ASSERT_TRUE(shot.load(shotFile.string()));
    // The left pane's text sits in its top rows; below them it is empty.
    EXPECT_GT(shot.inkPixels(0, 0, 598, 60), 500);
    EXPECT_EQ(shot.inkPixels(0, 100, 598, 700), 0);
    EXPECT_GT(shot.inkPixels(602, 0, 1200, 80), 300);
    EXPECT_GT(shot.inkPixels(602, 340, 1200, 700), 5000); // htop's coloured rows
    EXPECT_LT(shot.inkPixels(0, 0, 598, 60), 598 * 60 / 2); // text, not a light fill

    // A narrower split re-flows the left pane's lines instead of cutting them.
    split->set_position(300);
    EXPECT_TRUE(pumpUntil([&] { return left->cols() < leftCols / 2 + 2; }));
    typeInto(100, 300, "echo $COLUMNS-cols-$(printf 'x%.0s' $(seq 1 50))");
    EXPECT_TRUE(pumpUntil([&] { return left->visibleText().find(std::to_string(left->cols()) + "-cols-xxxx") != std::string::npos; }))
        << left->visibleText();
    EXPECT_NE(left->visibleText().find("\nhello-42-canvas"), std::string::npos);
    if (const char* keep = getenv("ORVANE_CANVAS_SHOTS"))
        run("import -window root " + std::string(keep) + "/canvas-panes-resized.png");

    typeInto(900, 500, "q");
}

TEST_F(CanvasPanes, CtrlClickOpensTheLinkUnderThePointer) {
    std::filesystem::create_directories(home / "work");
    std::ofstream(home / "work/notes.txt") << "x";
    auto* pane = Gtk::make_managed<CanvasView>(shell(home));
    std::vector<std::string> opened;
    pane->onOpenURL = [&](const std::string& url) { opened.push_back(url); };
    show("Canvas links", 900, 500, *pane);
    ASSERT_TRUE(pumpUntil([&] { return pane->visibleText().find("canvas$") != std::string::npos && pane->framesDrawn() > 0; }));

    // The shell reports its folder (OSC 7), then prints a URL and a relative path.
    ASSERT_EQ(run("xdotool mousemove 400 300 click 1 sleep 0.2 type --delay 5 "
                  "'cd work; printf \"\\e]7;file://$HOSTNAME$PWD\\e\\\\\"; clear; "
                  "printf \"see https://orvane.dev/docs/start, then\\nedit ./notes.txt now\\n\"' && xdotool key Return"),
              0);
    ASSERT_TRUE(pumpUntil([&] { return pane->visibleText().find("\nedit ./notes.txt now") != std::string::npos; }))
        << pane->visibleText();
    int row = 0;
    {
        auto text = pane->visibleText();
        auto at = text.find("see https://");
        for (std::size_t i = 0; i < at; ++i)
            row += text[i] == '\n';
    }
    const int cellW = (pane->get_width() - 4) / pane->cols(), cellH = (pane->get_height() - 4) / pane->rows();
    auto at = [&](int col, int r) {
        return std::to_string(2 + col * cellW + cellW / 2) + " " + std::to_string(2 + r * cellH + cellH / 2);
    };
    auto shotOf = [&](const std::string& name) {
        auto file = home / (name + ".ppm");
        EXPECT_EQ(run("import -window root -depth 8 " + file.string()), 0);
        if (const char* keep = getenv("ORVANE_CANVAS_SHOTS")) run("convert " + file.string() + " " + keep + "/" + name + ".png");
        Shot shot;
        EXPECT_TRUE(shot.load(file.string()));
        return shot;
    };
    // The URL spans columns 4 to 32 of its row; the underline sits in the lower part of the cells.
    auto underlineInk = [&](const Shot& s) {
        return s.inkPixels(2 + 4 * cellW, 2 + row * cellH + cellH * 3 / 4, 2 + 33 * cellW, 2 + (row + 1) * cellH);
    };

    // Pointing without Ctrl shows nothing; holding Ctrl underlines the whole URL.
    ASSERT_EQ(run("xdotool mousemove " + at(10, row) + " sleep 0.3"), 0);
    pump(0.3);
    EXPECT_FALSE(pane->hoveredLink());
    Shot plain = shotOf("canvas-link-plain");
    ASSERT_EQ(run("xdotool keydown ctrl sleep 0.1 mousemove " + at(11, row) + " sleep 0.3"), 0);
    EXPECT_TRUE(pumpUntil([&] { return pane->hoveredLink() == "https://orvane.dev/docs/start"; }))
        << pane->hoveredLink().value_or("(none)");
    pump(0.3);
    Shot hovered = shotOf("canvas-link-hovered");
    EXPECT_GT(underlineInk(hovered), underlineInk(plain) + 20 * cellW / 2);

    // Pressing the link and dragging away cancels it; a click on it opens it, without the comma.
    ASSERT_EQ(run("xdotool mousedown 1 sleep 0.1 mousemove " + at(2, row + 1) + " sleep 0.1 mouseup 1 sleep 0.2"), 0);
    pump(0.3);
    EXPECT_TRUE(opened.empty());
    ASSERT_EQ(run("xdotool mousemove " + at(20, row) + " sleep 0.2 click 1 sleep 0.2"), 0);
    EXPECT_TRUE(pumpUntil([&] { return !opened.empty(); }));
    EXPECT_EQ(opened, std::vector<std::string>{"https://orvane.dev/docs/start"});
    EXPECT_TRUE(pane->selectionText().empty()) << "a link click selects nothing";

    // A relative path opens against the folder the shell reported.
    ASSERT_EQ(run("xdotool mousemove " + at(8, row + 1) + " sleep 0.2 click 1 sleep 0.2"), 0);
    EXPECT_TRUE(pumpUntil([&] { return opened.size() == 2; }));
    if (opened.size() == 2) {
        EXPECT_EQ(opened[1], "file://" + (home / "work/notes.txt").string());
    }

    // Letting go of Ctrl takes the underline away.
    ASSERT_EQ(run("xdotool keyup ctrl sleep 0.2"), 0);
    EXPECT_TRUE(pumpUntil([&] { return !pane->hoveredLink(); }));

}

TEST_F(CanvasPanes, CursorBlinksWhenAskedAndIsHollowOutOfFocus) {
    auto* left = Gtk::make_managed<CanvasView>(shell(home));
    auto* right = Gtk::make_managed<CanvasView>(shell(home));
    std::vector<bool> leftFocus;
    left->onFocusChange = [&](bool f) { leftFocus.push_back(f); };
    auto* split = Gtk::make_managed<Gtk::Paned>(Gtk::Orientation::HORIZONTAL);
    split->set_start_child(*left);
    split->set_end_child(*right);
    split->set_position(500);
    show("Canvas cursor", 1000, 400, *split);
    for (auto* pane : {left, right})
        ASSERT_TRUE(pumpUntil([&] { return pane->visibleText().find("canvas$") != std::string::npos && pane->framesDrawn() > 0; }));

    const int cellW = (left->get_width() - 4) / left->cols(), cellH = (left->get_height() - 4) / left->rows();
    // Ink inside the cell right of the last prompt "canvas$ " (column 8) of a pane at x0.
    int shots = 0;
    auto cursorInk = [&](CanvasView* pane, int x0) {
        auto text = pane->visibleText();
        int row = 0, promptRow = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text.compare(i, 7, "canvas$") == 0 && (i == 0 || text[i - 1] == '\n')) promptRow = row;
            row += text[i] == '\n';
        }
        auto file = home / "cursor.ppm";
        EXPECT_EQ(run("import -window root -depth 8 " + file.string()), 0);
        if (const char* keep = getenv("ORVANE_CANVAS_SHOTS"))
            run("convert " + file.string() + " " + keep + "/canvas-cursor-" + std::to_string(++shots) + ".png");
        Shot s;
        EXPECT_TRUE(s.load(file.string()));
        int y0 = 2 + promptRow * cellH;
        return s.inkPixels(x0 + 2 + 8 * cellW, y0, x0 + 2 + 9 * cellW, y0 + cellH);
    };

    // Clicking the left pane focuses it; its cursor is a solid block.
    ASSERT_EQ(run("xdotool mousemove 200 200 click 1 sleep 0.3"), 0);
    ASSERT_TRUE(pumpUntil([&] { return left->isFocused() && !right->isFocused(); }));
    EXPECT_EQ(leftFocus, std::vector<bool>{true});
    pump(0.3);
    const int solid = cursorInk(left, 0);
    EXPECT_GT(solid, cellW * cellH * 3 / 4);

    // Clicking the right pane takes the focus away: the left cursor becomes a hollow box.
    ASSERT_EQ(run("xdotool mousemove 700 200 click 1 sleep 0.3"), 0);
    ASSERT_TRUE(pumpUntil([&] { return right->isFocused() && !left->isFocused(); }));
    EXPECT_EQ(leftFocus, (std::vector<bool>{true, false}));
    pump(0.3);
    const int hollow = cursorInk(left, 0);
    EXPECT_GT(hollow, 2 * (cellW + cellH) - 8);
    EXPECT_LT(hollow, solid / 2);

    // A blinking cursor shape (DECSCUSR 1) blinks; a steady one (2) stops it lit.
    ASSERT_EQ(run("xdotool type --delay 5 \"printf '\\\\e[1 q'\" && xdotool key Return"), 0);
    ASSERT_TRUE(pumpUntil([&] { return right->cursorBlinking(); })) << right->visibleText();
    ASSERT_TRUE(pumpUntil([&] { return !right->cursorVisiblePhase(); }, 3));
    pump(0.1);
    EXPECT_LT(cursorInk(right, 500), cellW * cellH / 8) << "hidden phase";
    ASSERT_TRUE(pumpUntil([&] { return right->cursorVisiblePhase(); }, 3));
    ASSERT_EQ(run("xdotool type --delay 5 \"printf '\\\\e[2 q'\" && xdotool key Return"), 0);
    ASSERT_TRUE(pumpUntil([&] { return !right->cursorBlinking(); }));
    EXPECT_TRUE(right->cursorVisiblePhase());

}

TEST_F(CanvasPanes, ProgramsThatTrackTheMouseGetItsButtonsWheelAndFocus) {
    // A program that asks for button and motion reports in the SGR form and for focus reports,
    // and prints every report it reads on a line of its own: on a busy machine one read can
    // return several reports.
    std::ofstream(home / "mouse.py") << R"(import os, re, sys, termios, tty
old = termios.tcgetattr(0)
tty.setraw(0)
os.write(1, b"\x1b[?1002h\x1b[?1006h\x1b[?1004hready\r\n")
report = re.compile(rb"\x1b\[<[0-9;]*[Mm]|\x1b\[[IO]|\x1b[^\x1b]*|[^\x1b]+")
try:
    while True:
        data = os.read(0, 256)
        if data == b"q":
            break
        for one in report.findall(data):
            os.write(1, b"got:" + one.replace(b"\x1b", b"E") + b"\r\n")
finally:
    os.write(1, b"\x1b[?1002l\x1b[?1006l\x1b[?1004l")
    termios.tcsetattr(0, termios.TCSADRAIN, old)
)";
    TerminalLaunchSpec launch = shell(home);
    launch.argv = {"python3", (home / "mouse.py").string()};
    auto* pane = Gtk::make_managed<CanvasView>(launch);
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
    auto* entry = Gtk::make_managed<Gtk::Entry>();
    pane->set_vexpand(true);
    box->append(*pane);
    box->append(*entry);
    show("Canvas mouse", 900, 500, *box);
    ASSERT_TRUE(pumpUntil([&] { return pane->visibleText().find("ready") != std::string::npos && pane->framesDrawn() > 0; }));
    const int cellW = (pane->get_width() - 4) / pane->cols(), cellH = (pane->get_height() - 4) / pane->rows();
    auto at = [&](int col, int row) {
        return std::to_string(2 + col * cellW + cellW / 2) + " " + std::to_string(2 + row * cellH + cellH / 2);
    };
    auto saw = [&](const std::string& report) {
        return pumpUntil([&] { return pane->visibleText().find("got:" + report) != std::string::npos; });
    };

    // Focus going to the entry below and coming back is reported. The pane has to hold the
    // focus first: with no window manager the window is active only while the pointer is in it.
    ASSERT_EQ(run("xdotool mousemove 450 100"), 0);
    ASSERT_TRUE(pumpUntil([&] { return pane->isFocused(); }));
    ASSERT_EQ(run("xdotool mousemove 450 " + std::to_string(pane->get_height() + 10) + " click 1"), 0);
    EXPECT_TRUE(saw("E[O")) << pane->visibleText();
    // The left button at column 10, row 12 (1-based 11;13) brings the focus back and is reported;
    // the program hears of the focus before the press that brought it.
    ASSERT_EQ(run("xdotool mousemove " + at(10, 12) + " click 1"), 0);
    EXPECT_TRUE(saw("E[I")) << pane->visibleText();
    EXPECT_TRUE(saw("E[<0;11;13M")) << pane->visibleText();
    EXPECT_TRUE(saw("E[<0;11;13m")) << pane->visibleText();
    {
        auto text = pane->visibleText();
        EXPECT_LT(text.find("got:E[I"), text.find("got:E[<0;11;13M")) << text;
        EXPECT_LT(text.find("got:E[<0;11;13M"), text.find("got:E[<0;11;13m")) << text;
    }
    // A drag reports motion with the button held.
    ASSERT_EQ(run("xdotool mousemove " + at(3, 15) + " mousedown 1 sleep 0.1 mousemove " + at(6, 15) + " sleep 0.1 mouseup 1"), 0);
    EXPECT_TRUE(saw("E[<32;7;16M")) << pane->visibleText();
    // The middle and right buttons and the wheel, where the pointer is.
    ASSERT_EQ(run("xdotool mousemove " + at(20, 5) + " click 2 sleep 0.1 click 3 sleep 0.1 click 4"), 0);
    EXPECT_TRUE(saw("E[<1;21;6M")) << pane->visibleText();
    EXPECT_TRUE(saw("E[<2;21;6M")) << pane->visibleText();
    EXPECT_TRUE(saw("E[<64;21;6M")) << pane->visibleText();
    // Shift selects locally and tells the program nothing.
    std::string before = pane->visibleText();
    ASSERT_EQ(run("xdotool mousemove " + at(0, 0) + " keydown shift mousedown 1 sleep 0.1 mousemove " + at(4, 0) +
                  " sleep 0.1 mouseup 1 keyup shift sleep 0.2"),
              0);
    pump(0.3);
    EXPECT_EQ(pane->selectionText(), "ready");
    EXPECT_EQ(pane->visibleText(), before);
    ASSERT_EQ(run("xdotool type q"), 0);
}

TEST_F(CanvasPanes, TheInputMethodComposesTextAtTheCursor) {
    auto* pane = Gtk::make_managed<CanvasView>(shell(home));
    show("Canvas input method", 900, 400, *pane);
    ASSERT_TRUE(pumpUntil([&] { return pane->visibleText().find("canvas$") != std::string::npos && pane->framesDrawn() > 0; }));
    // Ctrl+Shift+U starts a code point; it shows at the cursor while it is typed and goes to
    // the program only when it is committed.
    ASSERT_EQ(run("xdotool mousemove 400 200 click 1 sleep 0.2 type 'echo caf' && xdotool key ctrl+shift+u sleep 0.1 type e9"), 0);
    EXPECT_TRUE(pumpUntil([&] { return pane->preeditText() == "ue9"; })) << pane->preeditText();
    pump(0.3);
    EXPECT_NE(pane->visibleText().find("canvas$ echo caf"), std::string::npos);
    EXPECT_EQ(pane->visibleText().find("echo cafu"), std::string::npos) << "the composition is not typed yet";
    if (const char* keep = getenv("ORVANE_CANVAS_SHOTS")) run("import -window root " + std::string(keep) + "/canvas-preedit.png");
    ASSERT_EQ(run("xdotool key space sleep 0.1 type ' ok' && xdotool key Return"), 0);
    EXPECT_TRUE(pumpUntil([&] { return pane->visibleText().find("\ncaf\u00e9 ok") != std::string::npos; })) << pane->visibleText();
    EXPECT_EQ(pane->preeditText(), "");
}

TEST_F(CanvasPanes, DoubleAndTripleClicksSelectWordsAndLinesAndDragsPastTheEdgeScroll) {
    auto* pane = Gtk::make_managed<CanvasView>(shell(home));
    show("Canvas selection", 900, 400, *pane);
    ASSERT_TRUE(pumpUntil([&] { return pane->visibleText().find("canvas$") != std::string::npos && pane->framesDrawn() > 0; }));
    ASSERT_EQ(run("xdotool mousemove 400 200 click 1 sleep 0.2 type 'seq 1 300; echo alpha beta-gamma delta' && xdotool key Return"), 0);
    ASSERT_TRUE(pumpUntil([&] { return pane->visibleText().find("\nalpha beta-gamma delta") != std::string::npos; }));
    const int cellW = (pane->get_width() - 4) / pane->cols(), cellH = (pane->get_height() - 4) / pane->rows();
    int row = 0;
    {
        auto text = pane->visibleText();
        auto at = text.find("\nalpha beta");
        for (std::size_t i = 0; i <= at; ++i)
            row += text[i] == '\n';
    }
    auto at = [&](int col, int r) {
        return std::to_string(2 + col * cellW + cellW / 2) + " " + std::to_string(2 + r * cellH + cellH / 2);
    };
    ASSERT_EQ(run("xdotool mousemove " + at(8, row) + " click --repeat 2 --delay 80 1 sleep 0.3"), 0);
    EXPECT_TRUE(pumpUntil([&] { return pane->selectionText() == "beta-gamma"; })) << pane->selectionText();
    ASSERT_EQ(run("sleep 0.6; xdotool mousemove " + at(8, row) + " click --repeat 3 --delay 80 1 sleep 0.3"), 0);
    EXPECT_TRUE(pumpUntil([&] { return pane->selectionText() == "alpha beta-gamma delta"; })) << pane->selectionText();
    // Scrolled back, a drag from the top row down past the pane's bottom edge scrolls forward
    // while the button is held, selecting as it goes.
    ASSERT_EQ(run("xdotool mousemove " + at(0, 2) + " click --repeat 20 --delay 20 4 sleep 0.3"), 0);
    ASSERT_TRUE(pumpUntil([&] { return pane->visibleText().find("alpha") == std::string::npos; }));
    std::string top = pane->visibleText().substr(0, pane->visibleText().find('\n'));
    ASSERT_EQ(run("sleep 0.6; xdotool mousemove " + at(0, 0) + " mousedown 1 sleep 0.1 mousemove " + at(0, 3) +
                  " sleep 0.1 mousemove 20 " + std::to_string(pane->get_height() + 60) + " sleep 1.5 mouseup 1"),
              0);
    pump(0.3);
    std::string selected = pane->selectionText();
    EXPECT_TRUE(selected.starts_with(top + "\n")) << top << " / " << selected.substr(0, 40);
    EXPECT_NE(selected.find("\n300\nalpha beta-gamma delta"), std::string::npos) << selected.substr(0, 200);
    EXPECT_NE(pane->visibleText().find("alpha beta-gamma delta"), std::string::npos) << "scrolled to the bottom";
}

TEST_F(CanvasPanes, WhatTheProgramReportsReachesTheApplicationInOrder) {
    auto* pane = Gtk::make_managed<CanvasView>(shell(home));
    std::vector<std::string> seen;
    pane->onBell = [&] { seen.push_back("bell"); };
    pane->onTitle = [&](const std::string& t) { seen.push_back("title " + t); };
    pane->onPwd = [&](const std::string& p) { seen.push_back("pwd " + p); };
    pane->onProgress = [&](int state, int value) { seen.push_back("progress " + std::to_string(state) + " " + std::to_string(value)); };
    pane->onCommandFinished = [&](std::optional<int> code) { seen.push_back("finished " + (code ? std::to_string(*code) : "-")); };
    pane->onNotification = [&](const std::string& t, const std::string& b) { seen.push_back("notify " + t + "/" + b); };
    show("Canvas effects", 900, 400, *pane);
    ASSERT_TRUE(pumpUntil([&] { return pane->visibleText().find("canvas$") != std::string::npos && pane->framesDrawn() > 0; }));
    // One printf, so everything arrives in one chunk: two bells ring once, a bell after a title again.
    std::ofstream(home / "effects.sh")
        << "printf '\\a\\a\\e]2;build\\a\\a\\e]7;file://%s/tmp/My%%20Dir\\a\\e]9;4;1;40\\a\\e]133;D;3\\a"
           "\\e]777;notify;Done;all tests\\a\\e]52;c;aGVsbG8=\\a' \"$(hostname)\"\necho; echo end-of-effects\n";
    ASSERT_EQ(run("xdotool mousemove 400 200 click 1 sleep 0.2 type 'bash effects.sh' && xdotool key Return"), 0);
    ASSERT_TRUE(pumpUntil([&] { return pane->visibleText().find("\nend-of-effects") != std::string::npos; }));
    pump(0.3);
    EXPECT_EQ(seen, (std::vector<std::string>{"bell", "title build", "bell", "pwd /tmp/My Dir", "progress 1 40", "finished 3",
                                              "notify Done/all tests"}));
    // OSC 52 copied to the clipboard.
    std::string clipboard;
    bool read = false;
    owned->get_clipboard()->read_text_async([&](Glib::RefPtr<Gio::AsyncResult>& r) {
        try {
            clipboard = owned->get_clipboard()->read_text_finish(r);
        } catch (...) {
        }
        read = true;
    });
    ASSERT_TRUE(pumpUntil([&] { return read; }));
    EXPECT_EQ(clipboard, "hello");
}
