// The header's phone badges on a real display, driven by the phone server's presence.
#include "platform/MainLoopTestHelper.h"
#include "remote/RemoteControlServer.h"
#include "window/views/PhoneBadgeRow.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// Walks the tree depth first, so the badges come out in the order they sit in the row and can be
// checked by index.
std::vector<Gtk::MenuButton*> badges(Gtk::Widget& row) {
    std::vector<Gtk::MenuButton*> out;
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
        if (auto* b = dynamic_cast<Gtk::MenuButton*>(&w)) out.push_back(b);
        for (auto* c = w.get_first_child(); c; c = c->get_next_sibling())
            walk(*c);
    };
    walk(row);
    return out;
}

// Returns the first non-empty label text found depth first, or an empty string when there is none.
std::string labelOf(Gtk::MenuButton& badge) {
    std::function<std::string(Gtk::Widget&)> find = [&](Gtk::Widget& w) -> std::string {
        if (auto* l = dynamic_cast<Gtk::Label*>(&w)) return l->get_text();
        for (auto* c = w.get_first_child(); c; c = c->get_next_sibling())
            if (auto t = find(*c); !t.empty()) return t;
        return "";
    };
    return find(badge);
}

// makeBadge sets the button directly as the popover's child. Null means there is no popover or its
// child is something else.
Gtk::Button* disconnectButton(Gtk::MenuButton& badge) {
    auto* popover = badge.get_popover();
    return popover ? dynamic_cast<Gtk::Button*>(popover->get_child()) : nullptr;
}

} // namespace

// Goes from no device to two, then one, then none. The main loop runs between steps so that
// notifications, clicks and fades can take effect before the checks.
TEST(PhoneBadgeRow, OneBadgePerPhoneByNameAndItsMenuDisconnectsEveryConnection) {
    auto app = Gtk::Application::create("dev.orvane.phone-badges", Gio::Application::Flags::NON_UNIQUE);
    app->register_application();
    auto& presence = RemoteControlPresence::shared();
    // The presence object is shared by the whole process, so entries left by earlier tests are
    // cleared first.
    presence.entries.clear();
    std::vector<std::string> closed;
    // The server closes each open connection of the phone it is told to disconnect.
    RemoteControlServer::shared().setConnectionCloser([&](const std::string& id, RemoteControlServer::CloseReason) {
        closed.push_back(id);
        // One call must end every connection of the device: dev-b has two open, so the loop runs
        // until its entry is gone.
        while (presence.entries.contains(id))
            presence.connectionClosed(id);
    });

    Gtk::Window window;
    window.set_application(app);
    auto* row = Gtk::make_managed<PhoneBadgeRow>();
    window.set_child(*row);
    window.present();
    runMainLoopFor(0.1);
    EXPECT_FALSE(row->get_visible()) << "no phone: no badge and no room for one";

    presence.connectionOpened("dev-b", "Zoe's Phone");
    presence.connectionOpened("dev-a", "Kim's Phone");
    presence.connectionOpened("dev-b", "Zoe's Phone"); // a second connection of one phone
    runMainLoopFor(0.3);
    ASSERT_TRUE(row->get_visible());
    auto shown = badges(*row);
    // Three connections were opened, but dev-b counts once, which leaves two badges. dev-a comes
    // first although it connected later, so the order is not that of connecting.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(labelOf(*shown[0]), "Kim's Phone");
    EXPECT_EQ(labelOf(*shown[1]), "Zoe's Phone");
    EXPECT_EQ(shown[1]->get_tooltip_text(), "Zoe's Phone connected — click to disconnect");

    shown[1]->popup();
    runMainLoopFor(0.1);
    auto* disconnect = disconnectButton(*shown[1]);
    ASSERT_NE(disconnect, nullptr);
    disconnect->activate();
    runMainLoopFor(0.3);
    // A single id is expected for two connections, as the closer is called once per device.
    EXPECT_EQ(closed, (std::vector<std::string>{"dev-b"}));
    EXPECT_FALSE(presence.entries.contains("dev-b")) << "both connections closed";
    // The rebuild replaced the widgets, so the pointers collected earlier must not be used again.
    shown = badges(*row);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(labelOf(*shown[0]), "Kim's Phone");

    // A phone that leaves by itself loses its badge; disconnecting a phone already gone
    // changes nothing.
    presence.connectionClosed("dev-a");
    // The row hides only after its fade ends, so this polls for it instead of checking at once.
    EXPECT_TRUE(runMainLoopUntil([&] { return !row->get_visible(); }, 2));
    RemoteControlServer::shared().disconnectDevice("dev-a");
    runMainLoopFor(0.1);
    EXPECT_TRUE(presence.entries.empty());
    EXPECT_FALSE(row->get_visible());
    window.close();
    // The closer captures locals of this test by reference and the shared server outlives them, so
    // it has to be removed before the test returns.
    RemoteControlServer::shared().setConnectionCloser(nullptr);
}
