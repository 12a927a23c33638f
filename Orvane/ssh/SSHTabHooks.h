#pragma once

#include <memory>
#include <string>
#include <vector>

namespace orvane {

class ProjectTab;
class SSHBookmarkStore;

// What the SSH connections do to the tabs that use them.
namespace SSHTabHooks {

// Lets tabs whose host dropped wait on the shared reachability watcher, and keeps the
// welcome tab's SSH hosts those of the shared bookmark store.
void install();
// The welcome tab's SSH hosts follow the store from now on.
void feedRecentHosts(SSHBookmarkStore& store);

// The tab's first pane attaches to the tmux session on its host instead of a login shell, with our
// tmux settings. Before the pane starts.
void attachTmuxOnHost(ProjectTab& tab, const std::string& session);

// The tabs on the connection key that no running SSH pane keeps alive, in order.
std::vector<std::shared_ptr<ProjectTab>> tabsAffectedByDrop(const std::vector<std::shared_ptr<ProjectTab>>& tabs,
                                                            const std::string& connectionKey);
// A shared connection dropped: the affected tabs whose control socket no longer answers (checked
// off the main thread) lose their agent and reconnect; a bootstrap in flight fails. Main thread.
void handleConnectionDropped(const std::vector<std::shared_ptr<ProjectTab>>& tabs, const std::string& connectionKey);

} // namespace SSHTabHooks
} // namespace orvane
