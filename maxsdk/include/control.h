// Animation controllers, as far as plug-ins look at them: a node's transform controller, its class
// and its sub-controllers (Animatable::NumSubs / SubAnim). Node transforms themselves are not
// driven by controllers in this host.
#pragma once
#include "ref.h"

inline constexpr SClass_ID CTRL_MATRIX3_CLASS_ID = 0x9008;

class Control : public ReferenceTarget {
public:
    SClass_ID SuperClassID() override { return CTRL_MATRIX3_CLASS_ID; }
};
