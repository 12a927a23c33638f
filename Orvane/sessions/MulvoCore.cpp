#include "sessions/MulvoCore.h"

namespace orvane {
namespace {

std::optional<std::string> text(const JSONValue& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}
std::optional<int> integer(const JSONValue& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<int>();
}

} // namespace

std::optional<MulvoCore::Terminal> MulvoCore::terminalFromJSON(const JSONValue& json) {
    if (!json.is_object()) return std::nullopt;
    Terminal t;
    auto address = text(json, "address");
    if (!address) return std::nullopt;
    t.address = *address;
    t.name = text(json, "name");
    t.state = text(json, "state").value_or("");
    t.cwd = text(json, "cwd");
    if (auto it = json.find("labels"); it != json.end() && it->is_object())
        for (auto& [k, v] : it->items())
            if (v.is_string()) t.labels[k] = v.get<std::string>();
    if (auto it = json.find("status"); it != json.end() && it->is_object())
        t.status = TerminalStatus{text(*it, "state").value_or(""), text(*it, "app"), text(*it, "kind")};
    if (auto it = json.find("foreground"); it != json.end() && it->is_object()) {
        TerminalForeground f{text(*it, "name"), text(*it, "cwd"), std::nullopt};
        if (auto a = it->find("argv"); a != it->end() && a->is_array()) {
            std::vector<std::string> argv;
            for (auto& v : *a)
                if (v.is_string()) argv.push_back(v.get<std::string>());
            f.argv = argv;
        }
        t.foreground = f;
    }
    t.title = text(json, "title");
    t.pid = integer(json, "pid");
    t.cols = integer(json, "cols");
    t.rows = integer(json, "rows");
    t.exitCode = integer(json, "exitCode");
    return t;
}

MulvoCoreMonitor& MulvoCoreMonitor::shared() {
    static MulvoCoreMonitor instance;
    return instance;
}

} // namespace orvane
