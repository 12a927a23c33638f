/*
 * Asks the application for a protocol capture and delivers the JSON either to standard output or,
 * when out is set, to a file. In the second case the terminal gets just the one-line summary that
 * wroteLine builds.
 */
#include "ProtocolCommand.h"

#include "AtomicFileWriter.h"
#include "OutputFormatter.h"

namespace orvane {

// Fixtures without a text id are skipped, and a document without a fixtures array leaves the bare
// path. Ids a and b written to x.json give "Wrote x.json: a, b".
std::string ProtocolCapture::wroteLine(const std::string& path, const JSONValue& document) {
    std::string line = "Wrote " + path;
    if (!document.is_object()) return line;
    auto fixtures = document.find("fixtures");
    if (fixtures == document.end() || !fixtures->is_array()) return line;
    std::string ids;
    for (const auto& f : *fixtures) {
        if (!f.is_object()) continue;
        auto id = f.find("id");
        if (id == f.end() || !id->is_string()) continue;
        ids += (ids.empty() ? "" : ", ") + id->get<std::string>();
    }
    return line + ": " + ids;
}

CommandResult ProtocolCapture::run() const {
    return withClient(globals, false, [&](IPCClient& client) -> CommandResult {
        JSONValue params = {{"raw", raw}};
        if (space) params["space"] = *space;
        auto result = callOrFail(client, "protocol.capture", params);
        if (!result) return std::unexpected(result.error());
        std::string text = OutputFormatter::json(*result);
        if (!out) {
            printLine(text);
            return 0;
        }
        // The summary waits for the write to succeed, so a failed write reports just its error.
        auto written = AtomicFileWriter::write(*out, text + "\n");
        if (!written) return runFailure(describe(written.error()));
        printLine(wroteLine(*out, *result));
        return 0;
    });
}

} // namespace orvane
