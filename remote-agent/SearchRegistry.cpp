/*
 * Maps each running search's id to its cancel token under one mutex, so that connection threads
 * and search threads can share it.
 */
#include "SearchRegistry.h"

namespace orvane::agent {

std::shared_ptr<CancelToken> SearchRegistry::begin(const std::string& searchID) {
    std::lock_guard lock(mu_);
    // Indexing adds an empty slot for a new id, so a filled slot means the id is taken.
    auto& slot = running_[searchID];
    if (slot) return nullptr;
    slot = std::make_shared<CancelToken>();
    return slot;
}

void SearchRegistry::end(const std::string& searchID, const std::shared_ptr<CancelToken>& token) {
    std::lock_guard lock(mu_);
    auto it = running_.find(searchID);
    // After a cancel the id may already belong to a newer search; comparing tokens keeps the old
    // search from removing that entry.
    if (it != running_.end() && it->second == token) running_.erase(it);
}

bool SearchRegistry::cancel(const std::string& searchID) {
    std::shared_ptr<CancelToken> token;
    {
        std::lock_guard lock(mu_);
        auto it = running_.find(searchID);
        if (it == running_.end()) return false;
        token = it->second;
        // Removed at once, so the id can be used again before the stopped search has wound down.
        running_.erase(it);
    }
    token->cancel();
    return true;
}

} // namespace orvane::agent
