/*
 * Runs Plan against a home folder made by TestHome, with agent files copied from fixtures or
 * written inline. The tests follow the order a caller uses: put files in place, build, look at the
 * labels, then perform the actions and read the files back. The fixture class points HOME at that
 * folder first, because Plan takes its home paths from there. The checks cover what must go, what
 * must stay, and how an action fails when its file changed after build().
 */
#include "UninstallPlan.h"
#include "testing/TestHome.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace orvane;
using namespace orvane::testing;
namespace fs = std::filesystem;

namespace {

// The folder comes from a macro that has to be defined when the tests are compiled.
const fs::path kFixtures = fs::path(ORVANE_CLI_FIXTURES) / "uninstall";

class UninstallPlanTest : public ::testing::Test {
protected:
    // Without this, Plan would look at, and perform would change, the files of whoever runs the
    // tests.
    void SetUp() override { ::setenv("HOME", home_.path().c_str(), 1); }

    fs::path root() const { return home_.path() / ".orvane"; }

    // A real agent's file with this installation's paths filled in.
    void install(const char* fixture, const fs::path& target) {
        // "@ROOT@" is six characters long, hence the 6 in the replacement below. The search runs
        // until no placeholder is left, since the hook and server checks compare full paths under
        // the root.
        std::string text = readFile(kFixtures / fixture);
        for (std::size_t at; (at = text.find("@ROOT@")) != std::string::npos;)
            text.replace(at, 6, root().string());
        home_.write(target, text);
    }

    // Keeps the order of the plan, so a comparison checks the sequence of the steps as well as
    // their names.
    std::vector<std::string> labels(const Plan& plan) {
        std::vector<std::string> out;
        for (const auto& a : plan.actions())
            out.push_back(a.label);
        return out;
    }

    JSONValue json(const fs::path& relative) { return parseJSON(readFile(home_.path() / relative)).value(); }

    TestHome home_;
};

} // namespace

// The second case has blank lines on both sides and loses just the one above the block. The third
// and last keep the heading because no known line follows it. The fourth has two blocks back to
// back, which works only if the scan looks again at the same index after a cut.
TEST(UninstallShellBlock, StripsOnlyTheWorkspacesBlock) {
    const std::pair<std::string, std::string> cases[] = {
        {"a\n# Orvane\nexport PATH=\"$HOME/.orvane/bin:$PATH\"\nb", "a\nb"},
        {"a\n\n  # Orvane\t\nsource \"$HOME/.orvane/shell-integration.zsh\"\n\nb\n", "a\n\nb\n"},
        {"a\n# Orvane\necho unrelated\nb", "a\n# Orvane\necho unrelated\nb"},
        {"# Orvane\nsource ~/.orvane/shell-integration.zsh\n# Orvane\nexport "
         "PATH=\"$HOME/.orvane/bin:$PATH\"\nz",
         "z"},
        {"no block here\n", "no block here\n"},
        {"a\n# Orvane", "a\n# Orvane"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(Plan::strippingOrvaneBlock(in), out) << in;
}

// config.json lies in the root but isn't among the removable names, and the link path doesn't
// exist although link removal is switched on.
TEST_F(UninstallPlanTest, NothingInstalledMeansNoActions) {
    home_.write(".zshrc", "export EDITOR=vi\n");
    home_.write(".orvane/config.json", "{}");
    Plan plan(root(), true, home_.path() / "no-link");
    plan.build();
    EXPECT_TRUE(plan.actions().empty());
}

// Installs a set of agent files, checks the plan, then performs it and compares what is left.
TEST_F(UninstallPlanTest, RealAgentFilesLoseOnlyTheirOrvaneEntries) {
    fs::create_directories(root() / "bin");
    fs::create_directories(root() / "hooks");
    home_.write(".orvane/config.json", "{\"keep\": true}");
    install("zshrc", ".zshrc");
    install("codex-config.toml", ".codex/config.toml");
    install("codex-hooks.json", ".codex/hooks.json");
    install("antigravity-hooks.json", ".gemini/antigravity-cli/hooks.json");
    install("claude-settings.json", ".claude/settings.json");
    install("gemini-settings.json", ".gemini/settings.json");
    install("opencode.json", ".config/opencode/opencode.json");
    ::chmod((home_.path() / ".claude/settings.json").c_str(), 0600);

    // Link removal is off, so the default link path is not examined and the machine's own link
    // can't affect the list.
    Plan plan(root(), false);
    plan.build();
    // The expected order is that of the calls in build(). Storage comes first and lists just the
    // two folders created above, as the other artifacts are absent.
    EXPECT_EQ(labels(plan), (std::vector<std::string>{
                                "~/.orvane/bin",
                                "~/.orvane/hooks",
                                "~/.zshrc: the `# Orvane` shell-integration block",
                                "~/.codex/config.toml: [mcp_servers.orvane]",
                                "~/.codex/hooks.json: Orvane hook entries",
                                "~/.gemini/antigravity-cli/hooks.json: Orvane hook entries",
                                "~/.claude/settings.json: Orvane's mulvo hook entries",
                                "~/.gemini/settings.json: mcpServers.orvane",
                                "~/.config/opencode/opencode.json: mcp.orvane",
                            }));
    // Building the plan changed nothing.
    EXPECT_TRUE(fs::exists(root() / "bin"));
    EXPECT_TRUE(fs::exists(home_.path() / ".codex/hooks.json"));

    for (const auto& action : plan.actions())
        EXPECT_TRUE(action.perform().has_value()) << action.label;

    EXPECT_FALSE(fs::exists(root() / "bin"));
    EXPECT_TRUE(fs::exists(root() / "config.json")); // the user's data stays
    EXPECT_EQ(readFile(home_.path() / ".zshrc"),
              "export EDITOR=nvim\nalias gs='git status'\n\neval \"$(starship init zsh)\"\n");
    // The table after ours survives, and the single blank line before it is the one that stood
    // above our block.
    EXPECT_EQ(readFile(home_.path() / ".codex/config.toml"),
              "model = \"gpt-5-codex\"\napproval_policy = \"on-request\"\n\n[mcp_servers.github]\ncommand = "
              "\"npx\"\nargs = [\"-y\", \"@modelcontextprotocol/server-github\"]\n");
    EXPECT_FALSE(fs::exists(home_.path() / ".codex/hooks.json"));                  // only ours: deleted
    EXPECT_FALSE(fs::exists(home_.path() / ".gemini/antigravity-cli/hooks.json")); // flat, only ours

    JSONValue claude = json(".claude/settings.json");
    // Our groups are gone and the user's "Stop" group remains, so the file is rewritten rather
    // than deleted.
    EXPECT_EQ(claude["hooks"], JSONValue::parse(R"({"Stop":[{"matcher":"","hooks":[{"type":"command",
              "command":"say done"}]}]})"));
    EXPECT_EQ(claude["model"], "opus");
    struct stat st {};
    ::stat((home_.path() / ".claude/settings.json").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u); // its private rights are kept

    JSONValue gemini = json(".gemini/settings.json");
    // Another server is left in "mcpServers", so the container stays.
    EXPECT_FALSE(gemini["mcpServers"].contains("orvane"));
    EXPECT_TRUE(gemini["mcpServers"].contains("playwright"));
    JSONValue opencode = json(".config/opencode/opencode.json");
    // Ours was the only server here, so the emptied "mcp" key went too, while the rest of the file
    // stayed.
    EXPECT_FALSE(opencode.contains("mcp"));
    EXPECT_EQ(opencode["theme"], "opencode");
}

// The Gemini entry has our name but a command outside this root, so it stays. The Codex hook is
// known by its text alone and does get listed. The Claude file doesn't parse and is passed over.
TEST_F(UninstallPlanTest, EntriesOfAnotherInstallationStay) {
    home_.write(".gemini/settings.json", R"({"mcpServers":{"orvane":{"command":"/usr/local/bin/orvane"}}})");
    home_.write(".codex/hooks.json",
                R"({"hooks":{"Stop":[{"hooks":[{"command":"x # orvane-notify-hook"}]}]},"v":1})");
    home_.write(".claude/settings.json", "{ not json");
    fs::create_directories(home_.path() / "bin");
    fs::create_symlink("/opt/other/orvane", home_.path() / "bin/foreign-link");
    fs::create_symlink("/opt/orvane/bin/orvane-cli", home_.path() / "bin/our-link");
    // Another installation's tool has the same file name.
    fs::create_symlink("/home/other/orvane/build/bin/orvane-cli", home_.path() / "bin/other-install");
    home_.write("bin/plain-file", "");
    // Passing the tools in keeps the result independent of where the test program itself is
    // installed.
    const std::vector<fs::path> ours{"/opt/orvane/bin/orvane-cli"};

    // The first and last links point at other tools and the second path isn't a link, so none of
    // them adds a step.
    for (const char* link : {"foreign-link", "plain-file", "other-install"}) {
        Plan plan(root(), true, home_.path() / "bin" / link, ours);
        plan.build();
        EXPECT_EQ(plan.actions().size(), 1u) << link; // only the Codex hooks
    }
    // The link's target need not exist: its path equals the one in ours, and that is enough.
    Plan plan(root(), true, home_.path() / "bin/our-link", ours);
    plan.build();
    ASSERT_EQ(plan.actions().size(), 2u);
    EXPECT_EQ(plan.actions()[1].label,
              (home_.path() / "bin/our-link").string() + " -> /opt/orvane/bin/orvane-cli");
    for (const auto& a : plan.actions())
        ASSERT_TRUE(a.perform().has_value());
    EXPECT_EQ(json(".codex/hooks.json"), JSONValue::parse(R"({"hooks":{},"v":1})")); // kept with an empty map
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(home_.path() / "bin/our-link")));
}

TEST_F(UninstallPlanTest, FailuresAreReportedPerAction) {
    install("zshrc", ".zshrc");
    install("gemini-settings.json", ".gemini/settings.json");
    install("opencode.json", ".config/opencode/opencode.json");
    ::chmod((home_.path() / ".zshrc").c_str(), 0444);
    // All three are listed although .zshrc is read-only, since build() only reads and the write
    // bits are checked in perform().
    Plan plan(root(), false);
    plan.build();
    ASSERT_EQ(plan.actions().size(), 3u);
    // Between listing and confirming: one file becomes a folder, another is edited.
    fs::remove(home_.path() / ".gemini/settings.json");
    // A folder now stands at the path, so the check for a regular file fails before anything is
    // written.
    fs::create_directories(home_.path() / ".gemini/settings.json");
    home_.write(".config/opencode/opencode.json", "{\"theme\":\"changed by the user\"}");

    // The indexes follow build(): the shell file first, then Gemini, then opencode. Each runs on
    // its own, so one failure doesn't keep the next from being tried.
    auto readOnly = plan.actions()[0].perform();
    auto folder = plan.actions()[1].perform();
    auto changed = plan.actions()[2].perform();
    EXPECT_FALSE(readOnly.has_value());
    EXPECT_FALSE(folder.has_value());
    ASSERT_FALSE(changed.has_value());
    EXPECT_NE(changed.error().find("changed since it was listed"), std::string::npos);
    // The refused action must leave the user's newer text as it was.
    EXPECT_EQ(readFile(home_.path() / ".config/opencode/opencode.json"),
              "{\"theme\":\"changed by the user\"}");
}
