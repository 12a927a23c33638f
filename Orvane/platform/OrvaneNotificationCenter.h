#pragma once

#include "JSONValue.h"

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace orvane {

// An application notification: a dotted name ("orvane.<name>"), an optional object (a tab,
// leaf, path, URL or command id) and user information.
struct OrvaneNotification {
    std::string name;
    std::any object;
    JSONValue userInfo = JSONValue::object();
};

// The in-process notification centre. Posting and observing happen on the main thread;
// observers run synchronously, in registration order, inside post().
class OrvaneNotificationCenter {
public:
    using Observer = std::function<void(const OrvaneNotification&)>;
    using Token = std::uint64_t;

    static OrvaneNotificationCenter& shared();

    // An empty name observes every notification.
    Token addObserver(const std::string& name, Observer observer);
    void removeObserver(Token token);
    void post(const OrvaneNotification& notification);
    void post(const std::string& name, std::any object = {}, JSONValue userInfo = JSONValue::object());

private:
    struct Entry {
        Token token;
        std::string name;
        Observer observer;
    };
    std::vector<Entry> observers_;
    Token next_ = 1;
};

// Removes its observer when it goes away.
class OrvaneObservation {
public:
    OrvaneObservation() = default;
    OrvaneObservation(const std::string& name, OrvaneNotificationCenter::Observer observer)
        : token_(OrvaneNotificationCenter::shared().addObserver(name, std::move(observer))) {}
    OrvaneObservation(OrvaneObservation&& other) noexcept : token_(other.token_) { other.token_ = 0; }
    OrvaneObservation& operator=(OrvaneObservation&& other) noexcept {
        if (this != &other) {
            reset();
            token_ = other.token_;
            other.token_ = 0;
        }
        return *this;
    }
    ~OrvaneObservation() { reset(); }
    void reset() {
        if (token_) OrvaneNotificationCenter::shared().removeObserver(token_);
        token_ = 0;
    }

private:
    OrvaneNotificationCenter::Token token_ = 0;
};

} // namespace orvane
