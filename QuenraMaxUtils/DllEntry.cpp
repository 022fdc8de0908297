// Exported entry points: what the host calls after loading the library.
#include <dlfcn.h>
#include <maxapi.h>
#include <winui.h>
#include <quenra/WinApi.h>
#include "ClassDescs.h"

namespace Quenra {
namespace {
HINSTANCE g_module = nullptr;

// The entry routine's process-attach work: remember our own module.
__attribute__((constructor)) void onLoad() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&onLoad), &info)) g_module = static_cast<HINSTANCE>(info.dli_fbase);
}

} // namespace

HINSTANCE moduleHandle() { return g_module; }

} // namespace Quenra

// Recorded for the host's vertex-normal handling; nothing in the library uses it.
struct VertexNormalsControl {
    VertexNormalsControl();
    bool flag;
    void* pointer;
};
VertexNormalsControl::VertexNormalsControl() : flag(true), pointer(nullptr) {}

extern "C" {

const MCHAR* LibDescription() { return _M("Quenra renderer utilities library"); }

int LibNumberClasses() {
    using namespace Quenra;
    int n = 0;
    for (int row = 0; row < CLASS_COUNT; ++row) {
        if (!descriptorOfRow(row)) continue;
        if (CLASS_TABLE[size_t(row)].developmentOnly && !WinApi::isDevelopmentEnviro()) continue;
        ++n;
    }
    return n;
}

ClassDesc* LibClassDesc(int i) {
    using namespace Quenra;
    if (i < 0 || i >= CLASS_COUNT) {
        MessageBox(GetCOREInterface()->GetMAXHWnd(), _M("STOP@LibClassDesc"), _M("Quenra error"), MB_OK);
        return nullptr;
    }
    return registeredAt(i);
}

ULONG LibVersion() { return Get3DSMAXVersion(); }

// LibInitialize and LibShutdown are one function that does nothing.
int LibInitialize() { return TRUE; }
int LibShutdown() __attribute__((alias("LibInitialize")));

ULONG CanAutoDefer() { return FALSE; }
}
