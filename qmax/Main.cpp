/*
 * Parses the qmax command line and runs one subcommand: global options first, then the subcommand
 * name, then more options, and the remaining arguments go to the subcommand. Before the subcommand
 * runs, a Session is created and its plug-in libraries are loaded; load errors are printed but do
 * not stop the run. Usage errors exit with 2, help exits with 0, and an exception from the session
 * or the subcommand exits with 1. Otherwise the subcommand's own return value becomes the exit
 * code.
 */
#include <cstdio>
#include <cstring>
#include <exception>
#include <quenra/WinApi.h>
#include "Commands.h"

namespace {

// Consumes leading global options from args[i...]; false (with a message) on a bad option.
bool parseOptions(const std::vector<std::string>& args, size_t& i, qmax::Options& o) {
    // An argument is an option only if it is longer than one character and starts with '-', so "-"
    // on its own or a command name stops the loop, leaving i at that argument.
    while (i < args.size() && args[i].size() > 1 && args[i][0] == '-') {
        const std::string& a = args[i];
        if (a == "--plugins") {
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "qmax: --plugins needs a folder\n");
                return false;
            }
            // Repeated --plugins options append their folders in command-line order.
            o.pluginDirs.push_back(args[i + 1]);
            i += 2;
        } else if (a.rfind("--plugins=", 0) == 0) {
            // substr(10) skips the ten characters of "--plugins=", so "--plugins=" with nothing
            // after it adds an empty folder name.
            o.pluginDirs.push_back(a.substr(10));
            ++i;
        } else if (a == "--development") {
            // The maker's development set-up: libraries offer their development-only classes.
            Quenra::WinApi::setDevelopmentEnviro(true);
            ++i;
        } else if (a == "--no-default-plugins") {
            o.defaultPlugins = false;
            ++i;
        } else if (a == "-h" || a == "--help") {
            // i is not advanced, so main still sees the help argument and prints the usage.
            return true;
        } else {
            std::fprintf(stderr, "qmax: unknown option %s (see qmax --help)\n", a.c_str());
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    qmax::Options options;
    size_t i = 0;
    if (!parseOptions(args, i, options)) return 2;
    // With no command given, the usage goes to stderr with exit code 2; an explicit help request
    // goes to stdout with exit code 0.
    if (i >= args.size() || args[i] == "help" || args[i] == "-h" || args[i] == "--help") {
        qmax::printUsage(i >= args.size() ? stderr : stdout);
        return i >= args.size() ? 2 : 0;
    }
    const qmax::Subcommand* cmd = nullptr;
    // The loop does not stop at a match, so if two subcommands share a name, the last one wins.
    for (const qmax::Subcommand& c : qmax::subcommands())
        if (args[i] == c.name) cmd = &c;
    if (!cmd) {
        std::fprintf(stderr, "qmax: unknown command '%s' (see qmax --help)\n", args[i].c_str());
        return 2;
    }
    ++i;
    // Global options may also follow the command name; parsing stops at the first non-option, and
    // everything after it goes to the command.
    if (!parseOptions(args, i, options)) return 2;
    if (i < args.size() && (args[i] == "-h" || args[i] == "--help")) {
        qmax::printUsage(stdout);
        return 0;
    }
    try {
        qmax::Session session(options);
        for (const std::string& e : session.LoadPlugins().errors)
            std::fprintf(stderr, "qmax: plug-in: %s\n", e.c_str());
        return cmd->run(session, std::vector<std::string>(args.begin() + long(i), args.end()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qmax %s: %s\n", cmd->name, e.what());
        return 1;
    }
}
