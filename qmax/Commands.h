// The subcommands of qmax: one row each in the table of subcommands(), implemented in their own files.
#pragma once
#include <string>
#include <vector>
#include "Session.h"

namespace qmax {

struct Subcommand {
    const char* name;
    const char* args;    // what follows the name in the usage line
    const char* summary; // one line for --help
    // Runs with the plug-in libraries loaded; returns the process exit code.
    int (*run)(Session& session, const std::vector<std::string>& args);
};

const std::vector<Subcommand>& subcommands();
void printUsage(std::FILE* out);

int runClasses(Session& session, const std::vector<std::string>& args);
int runScript(Session& session, const std::vector<std::string>& args);
int runExport(Session& session, const std::vector<std::string>& args);

} // namespace qmax
