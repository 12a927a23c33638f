/*
 * Makes panes through a replaceable factory kept in a function-local static, or as bare
 * TerminalPane objects while none is set.
 */
#include "workspace/TerminalPane.h"

namespace orvane {

namespace {
TerminalPane::Factory& factorySlot() {
    static TerminalPane::Factory f;
    return f;
}
} // namespace

void TerminalPane::setFactory(Factory factory) {
    factorySlot() = std::move(factory);
}

std::shared_ptr<TerminalPane> TerminalPane::make(UUID id) {
    if (auto& f = factorySlot()) return f(id);
    return std::make_shared<TerminalPane>(id);
}

} // namespace orvane
