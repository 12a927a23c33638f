/*
 * The first cancel() sets the flag, then writes one pipe byte; ChildProcess::run polls without
 * reading it, so the descriptor stays readable.
 */
#include "CancelToken.h"

#include <fcntl.h>
#include <unistd.h>

namespace orvane::agent {

CancelToken::CancelToken() {
    (void)::pipe2(fds_, O_CLOEXEC | O_NONBLOCK);
}

CancelToken::~CancelToken() {
    for (int fd : fds_)
        if (fd >= 0) ::close(fd);
}

void CancelToken::cancel() {
    if (cancelled_.exchange(true)) return;
    if (fds_[1] >= 0) {
        char c = 1;
        (void)!::write(fds_[1], &c, 1);
    }
}

} // namespace orvane::agent
