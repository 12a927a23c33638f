#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace orvane {

// An object that tells its observers before any of its values changes (the settings model and
// the settings objects it owns). Main thread only.
class SettingsChangeAnnouncer {
public:
    using Token = std::uint64_t;

    Token observe(std::function<void()> willChange) {
        observers_.emplace_back(++next_, std::move(willChange));
        return next_;
    }
    void removeObserver(Token token) {
        std::erase_if(observers_, [&](const auto& e) { return e.first == token; });
    }
    void announceChange() {
        auto snapshot = observers_; // an observer may add or remove observers
        for (auto& [token, fn] : snapshot)
            fn();
    }

protected:
    ~SettingsChangeAnnouncer() = default;

private:
    std::vector<std::pair<Token, std::function<void()>>> observers_;
    Token next_ = 0;
};

} // namespace orvane
