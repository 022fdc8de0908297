// The host's entry points of the test library.
#include "TestCommon.h"
#include "TestPlugin.h"

extern "C" {
const MCHAR* LibDescription() { return QTest::LIBRARY_DESCRIPTION; }
int LibNumberClasses() { return QTest::CLASS_COUNT; }
// Indices 0 to 3 return the four class descriptors; any other index returns null.
ClassDesc* LibClassDesc(int i) {
    switch (i) {
    case 0:
        return &QTest::paramsDescriptor();
    case 1:
        return &QTest::targetDescriptor();
    case 2:
        return &QTest::checkerDescriptor();
    case 3:
        return &QTest::markerDescriptor();
    default:
        return nullptr;
    }
}
ULONG LibVersion() { return Get3DSMAXVersion(); }
int LibInitialize() { return TRUE; }
int LibShutdown() { return TRUE; }
// FALSE keeps the host from deferring the loading of this library.
ULONG CanAutoDefer() { return FALSE; }
}
