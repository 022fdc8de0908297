// QTestParams (a block of every common parameter type, a static and a mixin function-published
// interface) and QTestTarget (a small reference target).
#include <ifnpub.h>
#include "TestCommon.h"
#include "TestPlugin.h"

namespace QTest {
namespace {

// Each Target owns exactly one parameter block, made from targetBlock, with a weight and a label.
// Ops::weights reads the weight only after checking ClassID() against TARGET_CLASS_ID.
class Target : public BlockObject<Target, ReferenceTarget> {
public:
    // Returns the function-local descriptor from targetDescriptor(). BlockObject uses it for the
    // class name and ids, and to build the parameter block in its constructor.
    static ClassDesc2& descriptor();
};

// Params is both a block object and its own mixin interface. Mixin calls made through
// GetInterface(MIXIN_INTERFACE_ID) therefore run on this object's pblock.
class Params : public BlockObject<Params, ReferenceTarget>, public FPMixinInterface {
public:
    static ClassDesc2& descriptor();
    // Hands out mixinDesc, which binds the mixin's getFloat/setFloat table to this object.
    FPInterfaceDesc* GetDesc() override;
    // Only MIXIN_INTERFACE_ID is answered here; every other id goes to the base. Because this
    // override hides the base's other GetInterface overloads, the using-declaration below brings
    // them back.
    BaseInterface* GetInterface(Interface_ID id) override {
        // The static_cast adjusts the pointer to the FPMixinInterface base subobject, which under
        // multiple inheritance differs from `this`.
        if (id == MIXIN_INTERFACE_ID) return static_cast<FPMixinInterface*>(this);
        return BlockObject<Params, ReferenceTarget>::GetInterface(id);
    }
    using BlockObject<Params, ReferenceTarget>::GetInterface;

    // Reads and writes pFloat, whose declared range is 0..10. setFloat writes at time 0.
    float getFloat() { return pblock->GetFloat(pFloat); }
    void setFloat(float v) { pblock->SetValue(pFloat, 0, v); }
};

// Both descriptors are reached through the namespace-level functions, so each class shares its
// single TestCd instance.
ClassDesc2& Target::descriptor() { return targetDescriptor(); }
ClassDesc2& Params::descriptor() { return paramsDescriptor(); }

// Block id 0 is the one BlockObject reaches as reference 0 and parameter block 0. Its .cd points
// at the target descriptor, so MakeAutoParamBlocks builds it for every Target.
ParamBlockDesc2
    targetBlock({.id = 0, .int_name = "targetParams", .local_name = "Target", .cd = &targetDescriptor()}, {},
                {
                    PFloat(tWeight, "weight").def(1.f).range(0.f, 100.f),
                    PString(tLabel, "label").def("target"),
                });

// Control ids of the (headless) rollout of QTestParams.
enum { idcMode0 = 1001, idcMode1, idcMode2, idcChoice = 1010 };

// This block holds one parameter of each common type, using the ids from ParamsId. pRemoved is
// declared obsolete so that id 21 stays taken. The radio and combo entries map their controls or
// choices to the values 0, 1 and 2. The tab(...) entries declare list parameters.
ParamBlockDesc2
    paramsBlock({.id = 0,
                 .int_name = "testParams",
                 .local_name = "Test parameters",
                 .cd = &paramsDescriptor(),
                 .version = 2},
                {},
                {
                    PFloat(pFloat, "floatValue", P_ANIMATABLE).def(1.5f).range(0.f, 10.f),
                    PInt(pInt, "intValue").def(3).range(-5, 100),
                    PBool(pBool, "boolValue").def(true),
                    PColor(pColor, "colorValue", P_ANIMATABLE).def(Color(0.5f, 0.25f, 0.125f)),
                    PFColor(pFColor, "fcolorValue").def(AColor(0.1f, 0.2f, 0.3f, 0.4f)),
                    PPoint3(pPoint3, "pointValue").def(Point3(1.f, 2.f, 3.f)),
                    PPoint4(pPoint4, "point4Value").def(Point4(1.f, 2.f, 3.f, 4.f)),
                    PWorld(pWorld, "worldValue").def(25.f).range(0.f, 1000.f),
                    PAngle(pAngle, "angleValue").def(0.5f),
                    PPercent(pPercent, "percentValue").def(0.5f).range(0.f, 1.f),
                    PString(pString, "stringValue").def("hello"),
                    PFilename(pFilename, "fileValue"),
                    PTexmap(pTexmap, "mapValue"),
                    PMtl(pMtl, "mtlValue"),
                    PNode(pNode, "nodeValue"),
                    PRefTarg(pTarget, "targetValue"),
                    PFloat(pFloatTab, "floatList").tab(2).def(0.25f).range(0.f, 1.f),
                    PNode(pNodeTab, "nodeList").tab(0),
                    PRadio(pMode, "mode").def(0).radio({idcMode0, idcMode1, idcMode2}, {0, 1, 2}),
                    PInt(pChoice, "choice").def(1).combo(idcChoice, {"first", "second", "third"}, {0, 1, 2}),
                    PObsolete(pRemoved, TYPE_FLOAT),
                    PInt(pIntTab, "intList").tab(3, false).def(7).range(0, 9),
                    PString(pStringTab, "stringList").tab(1).def("item"),
                });

// QTestOps implementations receive arguments that Invoke has already checked against the
// opsInterface table below. Out-of-range values never reach these bodies.
class Ops : public FPStaticInterface {
public:
    using FPStaticInterface::FPStaticInterface;

    // Returns -1 for anything that is not a Params; otherwise it returns the value read back after
    // the write. Example: default 1.5 with factor 2 stores and returns 3.
    float scale(ReferenceTarget* holder, float factor) {
        auto* p = dynamic_cast<Params*>(holder);
        if (!p) return -1.f;
        p->setFloat(p->getFloat() * factor);
        return p->getFloat();
    }
    // An empty list sums to 0.
    float sum(const std::vector<float>& values) {
        float s = 0;
        for (float v : values)
            s += v;
        return s;
    }
    // The null check comes before the class check so a missing object gets its own message. Errors
    // come back as result text rather than exceptions. With the default string the result is
    // "QTestParams hello".
    MSTR describe(ReferenceTarget* holder) {
        auto* p = dynamic_cast<Params*>(holder);
        if (!holder) return L"[ERROR] 1 parameter - the object - is required";
        if (!p) return L"[ERROR] Provided object is not a QTestParams";
        return L"QTestParams " + MSTR(p->pblock->GetStr(pString));
    }
    // A count of 0 or less gives an empty string. Through the interface, count is limited to 1..5
    // and defaults to 2, so "ab" alone gives "abab".
    MSTR repeat(const MCHAR* text, int count) {
        MSTR out;
        for (int i = 0; i < count; ++i)
            out += text;
        return out;
    }
    // Produces one weight per input, in input order. Null entries, entries without block 0, and
    // non-Target classes each give 0. Example: {a Target with weight 1, nullptr} gives {1, 0}.
    std::vector<float> weights(const std::vector<ReferenceTarget*>& targets) {
        std::vector<float> out;
        for (ReferenceTarget* t : targets) {
            IParamBlock2* pb = t ? t->GetParamBlock(0) : nullptr;
            out.push_back(pb && t->ClassID() == TARGET_CLASS_ID ? pb->GetFloat(tWeight) : 0.f);
        }
        return out;
    }
};

// The table is FP_STATIC and names paramsDescriptor(), so it is found through the class descriptor
// and by OPS_INTERFACE_ID. Its function ids come from OpsFn. The factor range 0..10 rejects 11
// before scale runs.
Ops opsInterface(
    {.id = OPS_INTERFACE_ID,
     .internal_name = "QTestOps",
     .description = "Test operations",
     .cd = &paramsDescriptor(),
     .flags = FP_STATIC},
    {
        FPFn(opsScale, "scale", TYPE_FLOAT)
            .caption("Multiply floatValue")
            .args({FPArg(TYPE_REFTARG, "holder", "Object to scale"),
                   FPArg(TYPE_FLOAT, "factor").range(0, 10)})
            .impl(&Ops::scale),
        FPFn(opsSum, "sum", TYPE_FLOAT).args({FPArg(TYPE_FLOAT_TAB, "values")}).impl(&Ops::sum),
        FPFn(opsDescribe, "describe", TYPE_STRING).args({FPArg(TYPE_REFTARG, "holder")}).impl(&Ops::describe),
        FPFn(opsRepeat, "repeat", TYPE_STRING)
            .args({FPArg(TYPE_STRING, "text"), FPArg(TYPE_INT, "count").range(1, 5).defaultValue(2)})
            .impl(&Ops::repeat),
        FPFn(opsWeights, "weights", TYPE_FLOAT_TAB)
            .args({FPArg(TYPE_REFTARG_TAB, "targets")})
            .impl(&Ops::weights),
    });

// The mixin descriptor has no object of its own; calls reach a Params only through
// Params::GetDesc. setFloat's 0..10 range matches pFloat's block range.
FPInterfaceDesc mixinDesc(
    {.id = MIXIN_INTERFACE_ID, .internal_name = "QTestMixin", .cd = &paramsDescriptor(), .flags = FP_MIXIN},
    {
        FPFn(mixGetFloat, "getFloat", TYPE_FLOAT).impl(&Params::getFloat),
        FPFn(mixSetFloat, "setFloat", TYPE_VOID)
            .args({FPArg(TYPE_FLOAT, "value").range(0, 10)})
            .impl(&Params::setFloat),
    });

FPInterfaceDesc* Params::GetDesc() { return &mixinDesc; }

} // namespace

// A function-local static is built on first call. That avoids any initialisation-order dependence
// when targetBlock takes its address during static initialisation.
ClassDesc2& targetDescriptor() {
    static TestCd<Target> cd(L"QTestTarget", REF_TARGET_CLASS_ID, TARGET_CLASS_ID);
    return cd;
}
// Each call returns the same descriptor object, whose address paramsBlock, opsInterface and
// mixinDesc all store.
ClassDesc2& paramsDescriptor() {
    static TestCd<Params> cd(L"QTestParams", REF_TARGET_CLASS_ID, PARAMS_CLASS_ID);
    return cd;
}

} // namespace QTest
