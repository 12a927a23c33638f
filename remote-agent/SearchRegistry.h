#pragma once

#include "CancelToken.h"

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace orvane::agent {

// Searches that run under a client-chosen identifier, so "cancel_search" can stop them.
class SearchRegistry {
public:
    // None when a search with that identifier runs already.
    std::shared_ptr<CancelToken> begin(const std::string& searchID);
    void end(const std::string& searchID, const std::shared_ptr<CancelToken>& token);
    // True when a running search was told to stop.
    bool cancel(const std::string& searchID);

private:
    std::mutex mu_;
    std::unordered_map<std::string, std::shared_ptr<CancelToken>> running_;
};

} // namespace orvane::agent
