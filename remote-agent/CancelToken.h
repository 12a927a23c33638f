#pragma once

#include <atomic>

namespace orvane::agent {

// A one-shot cancel flag with a file descriptor that becomes readable when it fires,
// so a poll loop waiting on a child's output wakes at once.
class CancelToken {
public:
    CancelToken();
    ~CancelToken();
    CancelToken(const CancelToken&) = delete;
    CancelToken& operator=(const CancelToken&) = delete;

    void cancel();
    bool isCancelled() const { return cancelled_.load(); }
    int readFD() const { return fds_[0]; }

private:
    std::atomic<bool> cancelled_{false};
    int fds_[2] = {-1, -1};
};

} // namespace orvane::agent
