/*
 * Declares qmax's subcommands as a table of name, argument synopsis, summary and handler.
 * printUsage builds the help text from that same table, so adding a row both registers and
 * documents a command. runClasses rejects arguments and prints one tab-separated line per
 * class-directory entry. It also prints a placeholder wherever a name, index or library is
 * missing.
 */
#include <cstdio>
#include "Commands.h"
#include "LuaObjects.h"

namespace qmax {

const std::vector<Subcommand>& subcommands() {
    // A function-local static, built on the first call; its order is the order in which usage
    // lists the commands.
    static const std::vector<Subcommand> table = {
        {"classes", "", "list the classes of the loaded plug-in libraries, in load order", runClasses},
        {"run", "SCRIPT.lua [ARGS...]", "run a Lua 5.4 script (its arguments are in the global table arg)",
         runScript},
        {"export", "SCENE -o FILE.xml", "write the renderer's XML scene description of a saved scene",
         runExport},
    };
    return table;
}

void printUsage(std::FILE* out) {
    std::fprintf(out,
                 "usage: qmax [--plugins DIR]... [--no-default-plugins] [--development] COMMAND [ARGS...]\n\n"
                 "Headless host: loads plug-in libraries (*.so) and drives them.\n\ncommands:\n");
    for (const Subcommand& c : subcommands()) {
        // An empty synopsis adds no space, giving classes alone but run SCRIPT.lua [ARGS...].
        std::string head = std::string(c.name) + (*c.args ? " " : "") + c.args;
        std::fprintf(out, "  %-28s %s\n", head.c_str(), c.summary);
    }
    std::fprintf(out, "  %-28s %s\n", "help", "this text (also -h, --help)");
    std::fprintf(out,
                 "\nplug-in folders, in search order: %s (the build's), each --plugins DIR, then the\n"
                 "colon-separated QMAX_PLUGIN_PATH. Every *.so in them is loaded; a library that fails is\n"
                 "reported on stderr and the others load.\n",
                 DefaultPluginDir().c_str());
}

// One line per class, tab-separated: library, index, script name, super class, category, class id.
int runClasses(Session&, const std::vector<std::string>& args) {
    // Any argument is a usage error, and the exit status is 2.
    if (!args.empty()) {
        std::fprintf(stderr, "qmax classes: takes no arguments\n");
        return 2;
    }
    for (const ClassEntry& e : ClassDirectory::Get().Entries()) {
        // Falls back to the class name when the internal name is null; if both are null, an empty
        // field is printed.
        const MCHAR* name = e.cd->InternalName() ? e.cd->InternalName() : e.cd->ClassName();
        // A negative index is printed as a dash.
        std::string index = e.index >= 0 ? std::to_string(e.index) : "-";
        std::printf(
            "%s\t%s\t%s\t%s\t%s\t%s\n", e.library.empty() ? "(built-in)" : e.library.c_str(), index.c_str(),
            ToUTF8(name ? name : L"").c_str(), superClassName(e.cd->SuperClassID()).c_str(),
            ToUTF8(e.cd->Category() ? e.cd->Category() : L"").c_str(), classIdText(e.cd->ClassID()).c_str());
    }
    return 0;
}

} // namespace qmax
