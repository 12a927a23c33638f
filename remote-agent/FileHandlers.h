/*
 * Declares the file request handlers, static functions that take their input from the context, and
 * the limits readFile applies to one answer.
 */
#pragma once

#include "AgentHandler.h"

namespace orvane::agent {

// Browsing, reading, writing and deleting a workspace's files.
struct FileHandlers {
    static HandlerResult listDir(HandlerContext& ctx);
    static HandlerResult readFile(HandlerContext& ctx);
    static HandlerResult writeFile(HandlerContext& ctx);
    static HandlerResult deleteFile(HandlerContext& ctx);
    static HandlerResult stat(HandlerContext& ctx);
    static HandlerResult fsSymlink(HandlerContext& ctx);

    // A longer request is cut to this without an error.
    static constexpr std::int64_t kMaxReadBytes = 10 * 1024 * 1024;
    static constexpr std::int64_t kDefaultReadBytes = 2 * 1024 * 1024;
};

} // namespace orvane::agent
