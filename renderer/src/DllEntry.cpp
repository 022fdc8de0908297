// Exported entry points: what the host calls after loading the renderer plug-in.
#include <plugapi.h>
#include <pluginload.h>
#include "Renderer.h"

extern "C" {

const MCHAR* LibDescription() { return _M("Quenra renderer"); }
int LibNumberClasses() { return 1; }
ClassDesc* LibClassDesc(int i) { return i == 0 ? &Quenra::quenraMaxDesc() : nullptr; }
ULONG LibVersion() { return Get3DSMAXVersion(); }
int LibInitialize() { return TRUE; }
int LibShutdown() { return TRUE; }
ULONG CanAutoDefer() { return FALSE; }
}
