/*
 * Keeps observers in registration order and calls the matching ones before post returns. Tokens,
 * not positions, identify them, so the list may change while a notification is being delivered.
 */
#include "OrvaneNotificationCenter.h"

#include <algorithm>

namespace orvane {

OrvaneNotificationCenter& OrvaneNotificationCenter::shared() {
    static OrvaneNotificationCenter instance;
    return instance;
}

OrvaneNotificationCenter::Token OrvaneNotificationCenter::addObserver(const std::string& name, Observer observer) {
    // Counting starts at 1, which leaves 0 free for OrvaneObservation to mean "nothing
    // registered".
    Token token = next_++;
    observers_.push_back({token, name, std::move(observer)});
    return token;
}

void OrvaneNotificationCenter::removeObserver(Token token) {
    std::erase_if(observers_, [&](const Entry& e) { return e.token == token; });
}

void OrvaneNotificationCenter::post(const OrvaneNotification& notification) {
    // Observers may add or remove observers while we deliver: deliver to a snapshot, and
    // skip any removed in the meantime.
    std::vector<Token> targets;
    // An observer added during delivery is not among these targets and first hears the next post.
    for (const auto& e : observers_)
        if (e.name.empty() || e.name == notification.name) targets.push_back(e.token);
    for (Token t : targets) {
        auto it = std::find_if(observers_.begin(), observers_.end(), [&](const Entry& e) { return e.token == t; });
        if (it == observers_.end()) continue;
        // The copy keeps the callable alive if it removes itself, or if an added observer makes
        // the vector reallocate.
        auto observer = it->observer;
        observer(notification);
    }
}

void OrvaneNotificationCenter::post(const std::string& name, std::any object, JSONValue userInfo) {
    post(OrvaneNotification{name, std::move(object), std::move(userInfo)});
}

} // namespace orvane
