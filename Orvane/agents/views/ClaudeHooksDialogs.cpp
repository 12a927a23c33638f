/*
 * Asks the user before Orvane's hooks are added to or removed from Claude Code's settings, and
 * warns when the change fails. install() hands askFor to the shared ClaudeGlobalHooks, while
 * confirmAndInstall and confirmAndRemove go through change(), which sends that same object a
 * request. The user's answer returns to it through a callback, and the outcome comes back to
 * change(), which reports a failure and then runs the caller's after. The dialogs don't block:
 * they are created on the heap, shown, and deleted in their own response handler.
 */
#include "agents/views/ClaudeHooksDialogs.h"

#include "agents/ClaudeGlobalHooks.h"
#include "agents/views/HookInstallNotice.h"
#include "platform/ui/OrvaneGtk.h"

#include "OrvaneStoragePaths.h"

#include <functional>

namespace orvane {
namespace {

// Prefers the active window and falls back to the first in the application's list. Null means
// there is no Gtk application or no window yet, and the callers then build their dialog without a
// parent.
Gtk::Window* presentingWindow() {
    auto app = Gtk::Application::get_default();
    auto* gtkApp = dynamic_cast<Gtk::Application*>(app.get());
    if (!gtkApp) return nullptr;
    if (auto* w = gtkApp->get_active_window()) return w;
    auto windows = gtkApp->get_windows();
    return windows.empty() ? nullptr : windows.front();
}

// One question with a plain first button that acts and "Cancel".
void ask(const std::string& message, const std::string& detail, const std::string& action,
         std::function<void(bool)> answer) {
    auto* parent = presentingWindow();
    auto* dialog = parent ? new Gtk::MessageDialog(*parent, message, false, Gtk::MessageType::QUESTION,
                                                   Gtk::ButtonsType::NONE, true)
                          : new Gtk::MessageDialog(message, false, Gtk::MessageType::QUESTION, Gtk::ButtonsType::NONE,
                                                   true);
    dialog->set_title("Claude Code Hooks");
    dialog->set_secondary_text(detail);
    dialog->add_action_widget(*Gtk::make_managed<Gtk::Button>(action), Gtk::ResponseType::OK);
    dialog->add_action_widget(*Gtk::make_managed<Gtk::Button>("Cancel"), Gtk::ResponseType::CANCEL);
    // Only OK counts as yes; Cancel or closing the dialog answers false. answer is called
    // unchecked, so it must not be empty. The handler holds its own copy, because ask() has
    // returned long before the user responds.
    dialog->signal_response().connect([dialog, answer](int response) {
        answer(response == Gtk::ResponseType::OK);
        delete dialog;
    });
    dialog->show();
}

void report(const std::string& why) {
    auto* parent = presentingWindow();
    auto* dialog = parent ? new Gtk::MessageDialog(*parent, "Claude Code's settings were not changed", false,
                                                   Gtk::MessageType::WARNING, Gtk::ButtonsType::NONE, true)
                          : new Gtk::MessageDialog("Claude Code's settings were not changed", false,
                                                   Gtk::MessageType::WARNING, Gtk::ButtonsType::NONE, true);
    dialog->set_secondary_text(why);
    dialog->add_action_widget(*Gtk::make_managed<Gtk::Button>("OK"), Gtk::ResponseType::OK);
    dialog->signal_response().connect([dialog](int) { delete dialog; });
    dialog->show();
}

void askFor(bool installing, std::function<void(bool)> answer) {
    if (installing) {
        std::string script = ClaudeGlobalHooks::Paths::ofApplication().script.string();
        std::string home = OrvaneStoragePaths::homeDirectory().string();
        // Shortens the path for display: with home "/home/u", "/home/u/x/hook" becomes "~/x/hook".
        // The added "/" keeps "/home/user2/hook" from matching, and without the empty check every
        // absolute path would match "/" and gain a "~".
        if (!home.empty() && script.starts_with(home + "/")) script = "~" + script.substr(home.size());
        ask("Add Orvane's Hooks to Claude Code?",
            "Orvane adds its hook (" + script +
                ") to Claude Code's settings (~/.claude/settings.json) for prompts, questions and finished turns. It "
                "acts only inside mulvo panes whose mulvo server was started outside Orvane; in your other terminals "
                "and in Orvane's own panes it does nothing.\n\nClaude reports its exact state to Orvane from there, "
                "for Claude sessions started from now on. A copy of your settings is kept as "
                "settings.json.orvane-backup. Remove the hooks any time in Settings > Terminal > Notifications.",
            "Add Hooks", std::move(answer));
    } else {
        ask("Remove Orvane's Hooks from Claude Code?",
            "Only Orvane's entries leave ~/.claude/settings.json; the rest stays as it is. Claude in mulvo panes "
            "started outside Orvane is then read from its screen again.",
            "Remove", std::move(answer));
    }
}

void change(bool installing, std::function<void()> after) {
    ClaudeGlobalHooks::shared().requestChange(installing, [after](std::expected<void, std::string> outcome) {
        // An error containing "did not agree" gets no warning, since the user needs no alert about
        // their own refusal. The match is on the message text, so rewording that error where it is
        // made would bring the warning up.
        if (!outcome && outcome.error().find("did not agree") == std::string::npos) report(outcome.error());
        // Runs on success, refusal and failure alike, and does not wait for the user to close a
        // warning shown just above.
        if (after) after();
    });
}

} // namespace

void ClaudeHooksDialogs::install() {
    ClaudeGlobalHooks::shared().askUser = askFor;
}

void ClaudeHooksDialogs::confirmAndInstall(std::function<void()> after) {
    change(true, std::move(after));
}

void ClaudeHooksDialogs::confirmAndRemove(std::function<void()> after) {
    change(false, std::move(after));
}

void AgentViews::install() {
    HookInstallNotice::install();
    ClaudeHooksDialogs::install();
}

} // namespace orvane
