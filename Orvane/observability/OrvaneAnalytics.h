#pragma once

#include "JSONValue.h"

#include <string>

namespace orvane {

// Usage analytics at its least: no analytics service is configured on Linux, so events are
// accepted and dropped (never failing towards the caller).
class OrvaneAnalytics {
public:
    static OrvaneAnalytics& shared();
    void configure() { configured_ = true; }
    void track(const std::string& event, const JSONValue& properties = JSONValue::object());
    void sessionEnded() {}
    bool isConfigured() const { return configured_; }

private:
    bool configured_ = false;
};

class OrvaneAnalyticsBootSentinel {
public:
    static void markBootSuccess();
};

class OrvaneCrashReporter {
public:
    static OrvaneCrashReporter& shared();
    void configure() { configured_ = true; }
    bool isConfigured() const { return configured_; }
    // No crash-reporting client ships on Linux; the flush returns at once.
    void flush(double /*timeoutSeconds*/) {}

private:
    bool configured_ = false;
};

} // namespace orvane
