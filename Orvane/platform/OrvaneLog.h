#pragma once

#include <fmt/format.h>
#include <string>
#include <string_view>

namespace orvane {

enum class LogLevel { debug, info, notice, error, fault };

// The log layer: journald under the subsystem "dev.orvane" with a category field, and the
// console lines that begin with the area in brackets.
class OrvaneLog {
public:
    explicit OrvaneLog(std::string category) : category_(std::move(category)) {}

    void log(LogLevel level, std::string_view message) const;
    template <typename... Args>
    void info(fmt::format_string<Args...> f, Args&&... args) const {
        log(LogLevel::info, fmt::format(f, std::forward<Args>(args)...));
    }
    template <typename... Args>
    void error(fmt::format_string<Args...> f, Args&&... args) const {
        log(LogLevel::error, fmt::format(f, std::forward<Args>(args)...));
    }
    template <typename... Args>
    void debug(fmt::format_string<Args...> f, Args&&... args) const {
        log(LogLevel::debug, fmt::format(f, std::forward<Args>(args)...));
    }
    const std::string& category() const { return category_; }

    // A console line as the system prints it ("[Area] message"), to standard error.
    static void console(std::string_view line);

private:
    std::string category_;
};

} // namespace orvane
