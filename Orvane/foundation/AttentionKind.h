#pragma once

namespace orvane {

// The kind of an agent's attention item; each has its own notification sound setting.
enum class AttentionKind { waiting, finished, other };

} // namespace orvane
