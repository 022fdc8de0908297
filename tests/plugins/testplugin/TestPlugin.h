// Identities of the test plug-in library's classes and interfaces, shared with the tests that load it.
#pragma once
#include <maxtypes.h>

namespace QTest {

inline constexpr const char* LIBRARY_FILE = "testplugin.so";
inline constexpr const MCHAR* LIBRARY_DESCRIPTION = L"Quenra host test plug-in library";
inline constexpr const char* CATEGORY = "QTest";

// Index 0: an object carrying a parameter block of every common parameter type.
inline constexpr Class_ID PARAMS_CLASS_ID(0x51A7E001, 0x0000C0DE);
inline constexpr const char* PARAMS_CLASS_NAME = "QTestParams";
// Index 1: a small reference target used as a reference-valued parameter.
inline constexpr Class_ID TARGET_CLASS_ID(0x51A7E002, 0x0000C0DE);
inline constexpr const char* TARGET_CLASS_NAME = "QTestTarget";
// Index 2: a checker texture map with a sub-map slot, a rollout and a confirmation message box.
inline constexpr Class_ID CHECKER_CLASS_ID(0x51A7E003, 0x0000C0DE);
inline constexpr const char* CHECKER_CLASS_NAME = "QTestChecker";
// Index 3: a helper object that draws a square and is created with two clicks.
inline constexpr Class_ID MARKER_CLASS_ID(0x51A7E004, 0x0000C0DE);
inline constexpr const char* MARKER_CLASS_NAME = "QTestMarker";
inline constexpr int CLASS_COUNT = 4;

// Parameter ids of QTestParams (stored in scenes: never renumber).
enum ParamsId : short {
    pFloat = 1,
    pInt = 2,
    pBool = 3,
    pColor = 4,
    pFColor = 5,
    pPoint3 = 6,
    pPoint4 = 7,
    pWorld = 8,
    pAngle = 9,
    pPercent = 10,
    pString = 11,
    pFilename = 12,
    pTexmap = 13,
    pMtl = 14,
    pNode = 15,
    pTarget = 16,
    pFloatTab = 17,
    pNodeTab = 18,
    pMode = 19,
    pChoice = 20,
    pRemoved = 21,
    pIntTab = 22,
    pStringTab = 23,
};
enum TargetId : short { tWeight = 1, tLabel = 2 };
enum CheckerId : short { cColor1 = 1, cColor2 = 2, cMap1 = 3, cSize = 4 };
enum MarkerId : short { mSize = 1, mLabel = 2 };

// Controls of the checker's rollout.
enum CheckerCtrl : int {
    IDC_COLOR1 = 2001,
    IDC_COLOR2,
    IDC_MAP1,
    IDC_SIZE_EDIT,
    IDC_SIZE_SPIN,
    IDC_RESET,
    IDC_STATUS,
};

// Static interface of QTestParams' class: QTestOps.
inline constexpr Interface_ID OPS_INTERFACE_ID(0x51A7E0F0, 0x00000001);
enum OpsFn : short { opsScale = 0, opsSum = 1, opsDescribe = 2, opsRepeat = 3, opsWeights = 4 };
// Mixin interface of every QTestParams object: QTestMixin.
inline constexpr Interface_ID MIXIN_INTERFACE_ID(0x51A7E0F0, 0x00000002);
enum MixinFn : short { mixGetFloat = 0, mixSetFloat = 1 };

} // namespace QTest
