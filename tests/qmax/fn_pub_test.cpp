/*
 * Tests a function-publishing layer in which interfaces declare their functions in FPFn tables
 * bound to member functions, and callers use Invoke by name or by id with FPParams. Invoke checks
 * argument counts, types and ranges, fills defaults and checks results around each call. The Ops
 * counter shows that each refused case here never ran its implementation. Other tests cover
 * hand-written Dispatch overrides, unbound functions, declaration Problems(), registry lifetime
 * for global interfaces, mixin interfaces reached through their object, and FPValue readers.
 */
#include <gtest/gtest.h>
#include <ifnpub.h>
#include <inode.h>
#include <plugapi.h>
#include <optional>
#include "common/test_class_desc.h"

namespace {

// A reference target of a chosen super class, to stand for a node, a map or a material.
class Thing : public ReferenceTarget {
public:
    // The superclass is chosen per instance, so one class stands for a node (BASENODE_CLASS_ID) or
    // a map (TEXMAP_CLASS_ID) in type checks. Error messages show it as "<Thing>".
    explicit Thing(SClass_ID sid) : sid_(sid) {}
    SClass_ID SuperClassID() override { return sid_; }
    void GetClassName(MSTR& s) override { s = L"Thing"; }

private:
    SClass_ID sid_;
};

// Both the Ops interface and counterDesc name this descriptor, so thingCd.GetInterface and
// GetClassFPInterfaces can find them.
qtest::TestClassDesc<> thingCd(L"ThingClass", REF_TARGET_CLASS_ID, Class_ID(0x7E57, 1));

// The Bad table further down reuses OPS_ID, which Problems() then reports as already used by
// 'TestOps'.
constexpr Interface_ID OPS_ID(0x7E57F0, 1);
constexpr Interface_ID MIXIN_ID(0x7E57F0, 2);

class Ops : public FPStaticInterface {
public:
    using FPStaticInterface::FPStaticInterface;
    // Incremented by every implementation, so a test can compare counts before and after Invoke to
    // learn whether the body ran.
    int calls = 0;

    // samplesPerFrame defaults to 1 and is limited to 1..200. frames(3) gives 3, and (3, 200)
    // gives 600.
    int frames(int from, int samples) {
        ++calls;
        return from * samples;
    }
    // The parameter is declared as world units in -1.5..1e6. The integer 3 is accepted and
    // widened, giving 1.5; -1.6 is refused.
    float half(float v) {
        ++calls;
        return v / 2;
    }
    // Uppercases each character separately. Through the interface, upper defaults to false and
    // must be a boolean, so the integer 1 is refused.
    MSTR label(const MCHAR* s, BOOL upper) {
        ++calls;
        MSTR r = s;
        if (upper)
            for (auto& c : r)
                c = wchar_t(std::towupper(wint_t(c)));
        return r;
    }
    // Declared TYPE_INODE: a Thing of node superclass gets through, a map Thing or a float does
    // not, and an empty FPValue arrives as nullptr and gives false.
    bool isNode(ReferenceTarget* n) {
        ++calls;
        return n != nullptr;
    }
    // The 0..10 range is applied to each element. The error names the element by its 1-based
    // index, so {1, 11} fails at [2].
    float total(const std::vector<float>& v) {
        ++calls;
        float s = 0;
        for (float x : v)
            s += x;
        return s;
    }
    // The color parameter accepts an AColor but refuses a Point3. Example: (1, 0.5, 0, 0.3) times
    // 2 gives Color(2, 1, 0), compared as a Color result.
    Color tint(const Color& c, float f) {
        ++calls;
        return c * f;
    }
    void touch() { ++calls; }
    // A Probe is accepted directly, and so is a node holding one; both return "Probe". An empty
    // value gives "none".
    MSTR objectName(Object* o) {
        ++calls;
        return o ? MSTR(o->GetObjectName()) : MSTR(L"none");
    }
    // Returns 2, yet the case table expects the BOOL result to come back as true.
    BOOL isSun() {
        ++calls;
        return 2;
    }
};

// The functions' ids 0..8 are the ones InvokeByIdFillsDefaultsInPlace and FindFn rely on: "half"
// is 1.
Ops ops(
    {.id = OPS_ID, .internal_name = "TestOps", .description = "Ops", .cd = &thingCd, .flags = FP_STATIC},
    {
        FPFn(0, "frames", TYPE_INT)
            .args({FPArg(TYPE_INT, "from"), FPArg(TYPE_INT, "samplesPerFrame").range(1, 200).defaultValue(1)})
            .impl(&Ops::frames),
        FPFn(1, "half", TYPE_FLOAT).args({FPArg(TYPE_WORLD, "value").range(-1.5, 1e6)}).impl(&Ops::half),
        FPFn(2, "label", TYPE_STRING)
            .args({FPArg(TYPE_STRING, "text"), FPArg(TYPE_BOOL, "upper").defaultValue(false)})
            .impl(&Ops::label),
        FPFn(3, "isNode", TYPE_BOOL).args({FPArg(TYPE_INODE, "node")}).impl(&Ops::isNode),
        FPFn(4, "total", TYPE_FLOAT).args({FPArg(TYPE_FLOAT_TAB, "values").range(0, 10)}).impl(&Ops::total),
        FPFn(5, "tint", TYPE_RGBA).args({FPArg(TYPE_RGBA, "color"), FPArg(TYPE_FLOAT, "f")}).impl(&Ops::tint),
        FPFn(6, "touch", TYPE_VOID).impl(&Ops::touch),
        FPFn(7, "isSun", TYPE_BOOL).impl(&Ops::isSun),
        FPFn(8, "objectName", TYPE_STRING).args({FPArg(TYPE_OBJECT, "obj")}).impl(&Ops::objectName),
    });

// A case whose result is set must return FPS_OK with that value. One whose result is nullopt must
// throw an FPError whose message contains error as a substring.
struct Case {
    const char* fn;
    std::vector<FPValue> args;
    std::optional<FPValue> result; // expected result; nullopt: an error containing `error`
    const char* error = "";
};

// A scene object, and a node holding it (which stands for it where an object is expected).
class Probe : public HelperObject {
public:
    const MCHAR* GetObjectName() override { return L"Probe"; }
};

// A float argument is accepted for an integer only when it is whole (2.0 yes, 2.5 no). Booleans
// and integers never stand in for each other.
TEST(FnPub, DispatchEnforcesTypesCountsAndRanges) {
    Thing node(BASENODE_CLASS_ID), map(TEXMAP_CLASS_ID);
    auto* helper = new Probe;
    // helper is heap-allocated and referenced by holder. The lock keeps it alive until the
    // explicit release at the end of the test.
    helper->LockAutoDelete(true);
    INode holder;
    holder.SetObjectRef(helper);
    const Case cases[] = {
        {"frames", {3, 200}, FPValue(600)},
        {"frames", {3}, FPValue(3)},
        {"frames", {3, 201}, {}, "TestOps.frames: parameter 'samplesPerFrame' = 201 is out of range 1..200"},
        {"frames", {3, 0}, {}, "'samplesPerFrame' = 0 is out of range 1..200"},
        {"frames", {3, 2.0f}, FPValue(6)},
        {"frames",
         {3, 2.5f},
         {},
         "TestOps.frames: parameter 'samplesPerFrame' expects integer, got float 2.5"},
        {"frames", {true}, {}, "parameter 'from' expects integer, got boolean true"},
        {"frames", {}, {}, "TestOps.frames: missing argument 1 'from' (integer)"},
        {"frames", {1, 2, 3}, {}, "TestOps.frames: takes 2 arguments, got 3"},
        {"half", {3}, FPValue(1.5f)},
        {"half", {-1.5f}, FPValue(-0.75f)},
        {"half", {-1.6f}, {}, "'value' = -1.6 is out of range -1.5..1000000"},
        {"half", {"x"}, {}, "parameter 'value' expects worldUnits, got string \"x\""},
        {"label", {"ab"}, FPValue(L"ab")},
        {"label", {"ab", true}, FPValue(L"AB")},
        {"label", {"ab", 1}, {}, "parameter 'upper' expects boolean, got integer 1"},
        {"label", {7}, {}, "parameter 'text' expects string, got integer 7"},
        {"isNode", {FPValue::Ref(TYPE_REFTARG, &node)}, FPValue(true)},
        {"isNode", {FPValue()}, FPValue(false)},
        {"isNode",
         {FPValue::Ref(TYPE_REFTARG, &map)},
         {},
         "parameter 'node' expects node, got maxObject <Thing>"},
        {"isNode", {1.f}, {}, "parameter 'node' expects node, got float 1"},
        {"total", {FPValue::Tab(TYPE_FLOAT, {1, 2.5f})}, FPValue(3.5f)},
        {"total", {FPValue::Tab(TYPE_FLOAT, {})}, FPValue(0.f)},
        {"total", {FPValue::Tab(TYPE_FLOAT, {1, 11})}, {}, "'values' [2] = 11 is out of range 0..10"},
        {"total",
         {FPValue::Tab(TYPE_FLOAT, {1, "a"})},
         {},
         "expects floatTab, got floatTab of 2 (element 2 is string"},
        {"total", {1.f}, {}, "parameter 'values' expects floatTab, got float 1"},
        {"tint", {AColor(1, 0.5f, 0, 0.3f), 2}, FPValue(Color(2, 1, 0))},
        {"tint", {Point3(1, 1, 1), 2}, {}, "parameter 'color' expects color, got point3 [1, 1, 1]"},
        {"touch", {}, FPValue()},
        {"isSun", {}, FPValue(true)},
        {"objectName", {FPValue::Ref(TYPE_REFTARG, helper)}, FPValue(L"Probe")},
        {"objectName", {FPValue::Ref(TYPE_REFTARG, &holder)}, FPValue(L"Probe")},
        {"objectName", {FPValue()}, FPValue(L"none")},
        {"objectName",
         {FPValue::Ref(TYPE_REFTARG, &map)},
         {},
         "parameter 'obj' expects object, got maxObject <Thing>"},
        {"nothing", {}, {}, "TestOps: no function named 'nothing'"},
    };
    // The trace labels failures with the function name, since several cases share a name.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fn) + " case");
        FPParams p;
        p.params = c.args;
        FPValue result;
        int before = ops.calls;
        if (c.result) {
            // For a success case, the implementation must run exactly once.
            EXPECT_EQ(ops.Invoke(c.fn, &p, result), FPS_OK);
            EXPECT_EQ(result, *c.result) << result.ToString() << " vs " << c.result->ToString();
            EXPECT_EQ(ops.calls, before + 1);
        } else {
            try {
                ops.Invoke(c.fn, &p, result);
                ADD_FAILURE() << "no error, result " << result.ToString();
            } catch (const FPError& e) {
                EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
            }
            // For an error case, the calls count must not change.
            EXPECT_EQ(ops.calls, before) << "the implementation ran despite the error";
        }
    }
    // The reference from holder is dropped before the lock is released, so MaybeAutoDelete can
    // free the helper.
    holder.SetObjectRef(nullptr);
    helper->LockAutoDelete(false);
    helper->MaybeAutoDelete();
}

// Invoking by id adds the missing default into p itself: {5} becomes {5, 1}, giving 5. An unknown
// id throws. FindFn ignores case and returns FP_NO_FUNCTION for unknown names.
TEST(FnPub, InvokeByIdFillsDefaultsInPlace) {
    FPParams p{5};
    FPValue r;
    ops.Invoke(FunctionID(0), &p, r);
    ASSERT_EQ(p.Count(), 2);
    EXPECT_EQ(p[1], FPValue(1));
    EXPECT_EQ(r.GetInt(), 5);
    EXPECT_THROW(ops.Invoke(FunctionID(42), &p, r), FPError);
    EXPECT_EQ(ops.FindFn("HALF"), 1);
    EXPECT_EQ(ops.FindFn("none"), FP_NO_FUNCTION);
}

// Liar replaces Dispatch, so its results skip the implementation binding but are still checked
// against the declared type. A string for an integer throws; 4 for a float widens to 4.0.
TEST(FnPub, HandWrittenDispatchResultIsChecked) {
    struct Liar : FPStaticInterface {
        using FPStaticInterface::FPStaticInterface;
        void Dispatch(const FPFunctionDef& fn, FPParams&, FPValue& result) override {
            result = fn.ID == 0 ? FPValue("not a number") : FPValue(4);
        }
    } liar({.id = Interface_ID(0x7E57F0, 9), .internal_name = "Liar"},
           {FPFn(0, "count", TYPE_INT), FPFn(1, "ratio", TYPE_FLOAT)});
    FPValue r;
    try {
        liar.Invoke(FunctionID(0), nullptr, r);
        ADD_FAILURE();
    } catch (const FPError& e) {
        EXPECT_STREQ(e.what(),
                     "Liar.count: implementation returned string \"not a number\", declared integer");
    }
    liar.Invoke(FunctionID(1), nullptr, r);
    EXPECT_EQ(r, FPValue(4.f)) << "an integer result widens to the declared float";
    // The table, which has no impl bindings, yields no declaration problems for this
    // Dispatch-overriding interface.
    EXPECT_TRUE(liar.Problems().empty());
}

// A declared function with neither an impl nor a Dispatch override throws FPError when invoked.
TEST(FnPub, UnboundFunctionIsAnErrorNotACrash) {
    FPStaticInterface bare({.id = Interface_ID(0x7E57F0, 10), .internal_name = "Bare"},
                           {FPFn(0, "f", TYPE_VOID)});
    FPValue r;
    EXPECT_THROW(bare.Invoke(FunctionID(0), nullptr, r), FPError);
}

// Each entry in Bad triggers the problem listed below it. Ids and names collide ("a"/"A" both id
// 0). frames takes 2 arguments where 1 is declared and returns an int where a string is declared.
// half's float cannot take a node.
TEST(FnPub, ProblemsNameEachDeclarationFault) {
    EXPECT_TRUE(ops.Problems().empty());
    FPStaticInterface bad(
        {.id = OPS_ID, .internal_name = "Bad", .flags = FP_STATIC},
        {
            FPFn(0, "a", TYPE_INT).args({FPArg(TYPE_STRING, "s").range(0, 1)}),
            FPFn(0, "A", TYPE_INT)
                .args({FPArg(TYPE_INT, "n").range(1, 5).defaultValue(9), FPArg(TYPE_INT, "m")}),
            FPFn(2, "c", TYPE_INT).args({FPArg(TYPE_INT, "x"), FPArg(TYPE_INT, "x")}),
            FPFn(3, "d", TYPE_INT).args({FPArg(TYPE_BOOL, "b").defaultValue(3)}),
            FPFn(4, "e", TYPE_STRING).args({FPArg(TYPE_INT, "x")}).impl(&Ops::frames),
            FPFn(5, "f", TYPE_INT).args({FPArg(TYPE_INODE, "x")}).impl(&Ops::half),
        });
    std::string all;
    for (const auto& p : bad.Problems())
        all += p + "\n";
    // Every wanted message must appear somewhere in the joined list; order is not checked.
    for (const char* want : {
             "Bad: a class interface needs its ClassDesc",
             "Bad: function id 0 is used twice",
             "Bad: function name 'A' is used twice",
             "Bad.a: parameter 's' has a range but type string is not numeric",
             "Bad.A: parameter 'n' default 9 is outside 1..5",
             "Bad.A: parameter 'm' is required but follows an optional parameter",
             "Bad.c: parameter 'x' is declared twice",
             "Bad.d: parameter 'b' default integer 3 is not a boolean",
             "Bad.e: implementation takes 2 arguments, 1 declared",
             "Bad.e: implementation result does not match the declared string",
             "Bad.f: implementation argument 1 cannot take a node ('x')",
             "Bad: interface id is also used by 'TestOps'",
         })
        EXPECT_NE(all.find(want), std::string::npos) << "missing: " << want << "\nin:\n" << all;
}

// Global interfaces are found by id, by name in any case, and through their class descriptor;
// MIXIN_ID is not among them. The FP_CORE interface is registered only while it exists, from
// construction to the end of its scope.
TEST(FnPub, RegistryFindsGlobalInterfacesWhileTheyExist) {
    EXPECT_EQ(GetCOREInterface(OPS_ID), &ops);
    EXPECT_EQ(GetFPInterface("testops"), &ops);
    EXPECT_EQ(thingCd.GetInterface(OPS_ID), static_cast<BaseInterface*>(&ops));
    EXPECT_EQ(thingCd.GetInterface(MIXIN_ID), nullptr);
    Interface_ID tmpId(0x7E57F0, 11);
    {
        FPStaticInterface core({.id = tmpId, .internal_name = "CoreThing", .flags = FP_CORE}, {});
        EXPECT_EQ(GetCOREInterface(tmpId), &core);
        EXPECT_EQ(GetFPInterface("CORETHING"), &core);
        EXPECT_EQ(core.GetID(), tmpId);
    }
    EXPECT_EQ(GetCOREInterface(tmpId), nullptr);
    EXPECT_EQ(GetFPInterface("CoreThing"), nullptr);
}

// An object with a mixin interface, reached through Animatable::GetInterface.
class Counter : public ReferenceTarget, public FPMixinInterface {
public:
    FPInterfaceDesc* GetDesc() override;
    // Follows the same pattern as Params: the object is its own mixin for MIXIN_ID, and the
    // using-declaration brings back the base's hidden overloads.
    BaseInterface* GetInterface(Interface_ID id) override {
        return id == MIXIN_ID ? static_cast<FPMixinInterface*>(this) : ReferenceTarget::GetInterface(id);
    }
    using ReferenceTarget::GetInterface;
    // Returns the running total for this object only.
    int add(int n) { return value += n; }
    int value = 0;
};
FPInterfaceDesc
    counterDesc({.id = MIXIN_ID, .internal_name = "Counting", .cd = &thingCd, .flags = FP_MIXIN},
                {FPFn(0, "add", TYPE_INT).args({FPArg(TYPE_INT, "n").range(-10, 10)}).impl(&Counter::add)});
FPInterfaceDesc* Counter::GetDesc() { return &counterDesc; }

// a and b share counterDesc, yet each call changes only the object it came through. add(11) is
// outside -10..10 and leaves a at 4. The bare descriptor has no object, so Invoke on it throws.
TEST(FnPub, MixinInterfacesDispatchToTheirObject) {
    Counter a, b;
    auto* fa = dynamic_cast<FPInterface*>(static_cast<Animatable&>(a).GetInterface(MIXIN_ID));
    auto* fb = dynamic_cast<FPInterface*>(static_cast<Animatable&>(b).GetInterface(MIXIN_ID));
    ASSERT_TRUE(fa && fb);
    FPParams p{4};
    FPValue r;
    fa->Invoke("add", &p, r);
    FPParams q{-2};
    fb->Invoke("add", &q, r);
    EXPECT_EQ(a.value, 4);
    EXPECT_EQ(b.value, -2);
    FPParams bad{11};
    EXPECT_THROW(fa->Invoke("add", &bad, r), FPError);
    EXPECT_EQ(a.value, 4);
    // Mixins are not global, and the descriptor alone has no object to run on.
    EXPECT_EQ(GetCOREInterface(MIXIN_ID), nullptr);
    FPParams one{1};
    EXPECT_THROW(counterDesc.Invoke("add", &one, r), FPError);
    auto forClass = GetClassFPInterfaces(&thingCd);
    EXPECT_NE(std::find(forClass.begin(), forClass.end(), &counterDesc), forClass.end());
}

// Readers do not convert between kinds, except that an integer reads as a float and a Color reads
// as an AColor with alpha 1.
TEST(FnPub, ValueReadersRefuseOtherKinds) {
    EXPECT_THROW(FPValue(1.5f).GetInt(), FPError);
    EXPECT_THROW(FPValue(1).GetString(), FPError);
    EXPECT_EQ(FPValue(3).GetFloat(), 3.f);
    EXPECT_EQ(FPValue(Color(1, 2, 3)).GetAColor(), AColor(1.f, 2.f, 3.f, 1.f));
    EXPECT_EQ(FPValue::Tab(TYPE_INT, {1, 2}).GetTab().size(), 2u);
    EXPECT_EQ(FPValue::Tab(TYPE_INT, {1, 2}).ToString(), "integerTab of 2");
    EXPECT_STREQ(FPTypeName(TYPE_VOID), "void");
}

} // namespace
