// Running the real tevo as a shell would: standard output and error merged
// into one pipe, or on a terminal of its own.
#pragma once

#include "support/e2e.h"
#include "support/process.h"

#include <map>
#include <string>
#include <vector>

namespace cli {

// The run of e2e, and then env (an empty value unsets).
inline testkit::Options command(const e2e::Sandbox& box, const std::vector<std::string>& args,
                                const std::map<std::string, std::string>& env) {
    testkit::Options o = box.command("tevo", args);
    for (const auto& [name, value] : env) {
        o.env.emplace_back(name, value.empty() ? std::nullopt : std::optional<std::string>(value));
    }
    o.timeoutMs = 20000;
    return o;
}

// tevo with standard output and error on one pipe, standard input empty.
inline e2e::RunResult runMerged(const e2e::Sandbox& box, const std::vector<std::string>& args,
                                const std::map<std::string, std::string>& env = {}) {
    testkit::Options o = command(box, args, env);
    o.nullInput = true;
    o.errorsWithOutput = true;
    return testkit::run(o);
}

// tevo on a new terminal (standard input, output and error): what the
// terminal received, "\n" as "\r\n".
inline e2e::RunResult runOnTerminal(const e2e::Sandbox& box, const std::vector<std::string>& args,
                                    const std::map<std::string, std::string>& env = {}) {
    testkit::Options o = command(box, args, env);
    o.terminal = true;
    return testkit::run(o);
}

}  // namespace cli
