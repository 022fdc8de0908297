// qmax export SCENE -o FILE.xml: the renderer's XML scene description of a saved scene, written by the
// renderer plug-in's QuenraExport interface (through a temporary file renamed into place).
#include <cstdio>
#include <ifnpub.h>
#include <maxapi.h>
#include "Commands.h"

namespace qmax {

int runExport(Session&, const std::vector<std::string>& args) {
    std::string scene, output;
    // Arguments may come in any order. -o consumes the next argument, the first non-option is the
    // scene, and a second non-option is an error; "s.scn -o out.xml" and "-o out.xml s.scn" both
    // work.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-o" || a == "--output") {
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "qmax export: %s needs a file name\n", a.c_str());
                return 2;
            }
            // If -o is given more than once, the last one wins.
            output = args[++i];
        } else if (a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "qmax export: unknown option %s\n", a.c_str());
            return 2;
        } else if (scene.empty()) {
            scene = a;
        } else {
            std::fprintf(stderr, "qmax export: one scene only (got %s and %s)\n", scene.c_str(), a.c_str());
            return 2;
        }
    }
    if (scene.empty() || output.empty()) {
        std::fprintf(stderr, "qmax export: usage: qmax export SCENE -o FILE.xml\n");
        return 2;
    }
    // The interface is looked up before the scene loads, so a missing renderer plug-in is reported
    // without loading anything.
    FPInterface* fp = GetFPInterface("QuenraExport");
    if (!fp) {
        std::fprintf(stderr, "qmax export: the renderer plug-in (QuenraMax.so) is not loaded\n");
        return 1;
    }
    std::string error;
    if (!GetCOREInterface()->LoadFromFile(scene, &error)) {
        std::fprintf(stderr, "qmax export: cannot load %s: %s\n", scene.c_str(), error.c_str());
        return 1;
    }
    FPParams params{FPValue::String(TYPE_FILENAME, FromUTF8(output))};
    FPValue result;
    fp->Invoke("exportScene", &params, result);
    std::string message = ToUTF8(result.GetString());
    // An empty result means success; any text is treated as an error. A leading "[ERROR] " is
    // stripped, so "[ERROR] disk full" prints as "qmax export: disk full".
    if (!message.empty()) {
        const std::string prefix = "[ERROR] ";
        if (message.rfind(prefix, 0) == 0) message.erase(0, prefix.size());
        std::fprintf(stderr, "qmax export: %s\n", message.c_str());
        return 1;
    }
    return 0;
}

} // namespace qmax
