/*
 * Builds the privacy pane, with switches for crash reports, usage analytics and what agent tools
 * may do. The two reporting switches are stored in the config file as opt-outs and mirrored in
 * members that their getters read. The agent switches read and write the shared AgentToolsSettings
 * directly, and an observer on it refreshes the pane's controls until the pane is destroyed.
 */
#include "settings/views/SettingsPaneSupport.h"

#include "agents/AgentToolsSettings.h"
#include "foundation/OrvaneConfigFile.h"
#include "platform/ui/OrvaneGtk.h"

namespace orvane {

namespace {

class PrivacySettingsView : public SettingsPane {
public:
    PrivacySettingsView() : SettingsPane("Privacy", "What Orvane sends home, and what it never does") {
        auto& file = OrvaneConfigFile::shared();
        // Both flags are loaded before the switches are made, so a getter that runs while its row
        // is being built already sees the stored value.
        crashOptOut_ = file.boolValue("orvane.crash.optOut");
        analyticsOptOut_ = file.boolValue("orvane.analytics.optOut");
        auto* diagnostics = section("Diagnostics");
        diagnostics->addRow(toggle(
            "Crash reporting",
            "Anonymised crash reports, so bugs get fixed. No file paths, hostnames or personal data: the "
            "error type, "
            "a sanitised stack trace and the app version.",
            [this] { return !crashOptOut_; },
            [this](bool v) {
                // The switch means "send" while the stored key means "do not send", so the value
                // is inverted in both directions. Switching off passes v = false, which makes
                // crashOptOut_ true and writes true to the file.
                crashOptOut_ = !v;
                OrvaneConfigFile::shared().set(JSONValue(crashOptOut_), "orvane.crash.optOut");
            }));
        diagnostics->addRow(
            makeSettingsRow("Details", "How crash reports are handled.", link("#crash-reporting")));
        auto* usage = section("Usage");
        usage->addRow(toggle(
            "Usage analytics",
            "Anonymised statistics about which features get used and how long actions take. Never file "
            "names, paths, "
            "queries or anything personal.",
            [this] { return !analyticsOptOut_; },
            [this](bool v) {
                // The same inversion as for crash reports: switching on passes v = true and stores
                // false. The member is set first because it is both what gets written and what the
                // getter reads back.
                analyticsOptOut_ = !v;
                OrvaneConfigFile::shared().set(JSONValue(analyticsOptOut_), "orvane.analytics.optOut");
            }));
        usage->addRow(makeSettingsRow(
            "Details", "No analytics service is built into this version of Orvane, so nothing is sent.",
            link("#analytics")));
        auto* agents = section("Agent tools");
        auto& tools = AgentToolsSettings::shared();
        // Joins a getter and a setter of AgentToolsSettings, held as member pointers, with the
        // text of their row, so one loop can build the agent switches. Another permission needs
        // just one more entry, and the rows appear in the order of the list.
        struct Consent {
            bool (AgentToolsSettings::*get)() const;
            void (AgentToolsSettings::*set)(bool);
            const char* title;
            const char* description;
        };
        for (auto c : {
                 Consent{
                     &AgentToolsSettings::mcpEnabled, &AgentToolsSettings::setMcpEnabled, "Let agents use Orvane",
                     "Agents can see the workspace they run in: open a browser pane, draw on a canvas, take "
                     "notes, "
                     "send you a notification. They cannot run commands, change settings or touch git. "
                     "Claude "
                     "Code gets this only in the panes Orvane starts. Codex, Gemini, opencode, Copilot and "
                     "Antigravity are registered in their own config file, so they can reach this Orvane "
                     "from any "
                     "terminal, not only from a pane."},
                 Consent{&AgentToolsSettings::allowBrowserEval, &AgentToolsSettings::setAllowBrowserEval,
                         "Allow running JavaScript in the browser pane",
                         "Off by default. A page an agent is reading can try to talk it into running code, "
                         "and that "
                         "code would run inside whatever you are logged into."},
                 Consent{&AgentToolsSettings::allowBrowserHistory, &AgentToolsSettings::setAllowBrowserHistory,
                         "Allow reading and clearing browsing history",
                         "Off by default. Covers both looking at where you have been and deleting the record "
                         "of it."},
                 Consent{
                     &AgentToolsSettings::allowPaneSend, &AgentToolsSettings::setAllowPaneSend,
                     "Allow agents to type into each other's panes",
                     "Off by default. Lets an agent send a message to another one and wait for its answer. "
                     "What it "
                     "sends lands in whatever is running in that pane: an agent reads it, a shell runs it."},
                 Consent{&AgentToolsSettings::allowAgentSpawn, &AgentToolsSettings::setAllowAgentSpawn,
                         "Allow agents to start other agents",
                         "Off by default. Lets an agent open a pane beside itself and start another agent in "
                         "it for a "
                         "piece of work. Each one costs tokens and runs on your machine, so they are capped: "
                         "two deep, "
                         "four at a time."},
             }) {
            // The member pointers are copied into the lambdas because c lasts for one turn of the
            // loop, while tools refers to the shared object and can be captured by reference. The
            // brackets in (tools.*get)() are required, since a call binds tighter than .* does.
            agents->addRow(toggle(
                c.title, c.description, [&tools, get = c.get] { return (tools.*get)(); },
                [&tools, set = c.set](bool v) { (tools.*set)(v); }));
        }
        // The switches follow a change made elsewhere (the socket's "config.set").
        auto token = tools.addObserver([this](const std::string&) { binder.refreshAll(); });
        // The observer holds this pane's pointer, so it has to be removed when the widget goes, or
        // a later change would refresh a destroyed pane. The token is captured by value because
        // the local is gone by then.
        signal_destroy().connect([token] { AgentToolsSettings::shared().removeObserver(token); });
        agents->addRow(
            makeSettingsRow("Details", "What agents can reach, and what they cannot.", link("#agent-tools")));
    }

private:
    // The fragment is appended as it stands, so callers must include the leading "#", as in
    // "#analytics".
    Gtk::Widget* link(const std::string& fragment) {
        auto* l = Gtk::make_managed<Gtk::LinkButton>("https://orvane.dev/privacy" + fragment, "Read more");
        setAccessibleLabel(*l, "Read more");
        return l;
    }
    // True means opted out, the reverse of what the switches show.
    bool crashOptOut_ = false, analyticsOptOut_ = false;
};

} // namespace

Gtk::Widget* makePrivacySettingsView() {
    // Managed, so the pane belongs to the container that receives it.
    return Gtk::make_managed<PrivacySettingsView>();
}

} // namespace orvane
