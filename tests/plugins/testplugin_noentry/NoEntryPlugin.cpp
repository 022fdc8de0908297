// A library that looks like a plug-in library but does not export LibClassDesc.
#include <plugapi.h>

extern "C" {
const MCHAR* LibDescription() { return L"Quenra host test library without LibClassDesc"; }
int LibNumberClasses() { return 1; }
ULONG LibVersion() { return Get3DSMAXVersion(); }
}
