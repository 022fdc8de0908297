// Validity intervals of constant and keyed parameters, objects and modifier stacks.
#include "scene_fixtures.h"

using namespace scenetest;

namespace {

// Animated through its own validity only.
class WobbleMod : public Modifier {
public:
    ChannelMask ChannelsUsed() override { return GEOM_CHANNEL; }
    ChannelMask ChannelsChanged() override { return 0; }
    Class_ID InputType() override { return defObjectClassID; }
    void ModifyObject(TimeValue, ModContext&, ObjectState*, INode*) override {}
    Interval LocalValidity(TimeValue t) override { return Interval(t - 10, t + 10); }
    Class_ID ClassID() override { return Class_ID(0x7E570004, 4); }
};

using SceneValidity = SceneTest;

TEST_F(SceneValidity, ConstantAndKeyedParameters) {
    auto* all = new AllTypes;
    all->LockAutoDelete(true);
    IParamBlock2* pb = all->pblock;
    Interval v = FOREVER;
    float f = 0;
    ASSERT_TRUE(pb->GetValue(p_keyedFloat, 500, f, v));
    EXPECT_EQ(v, FOREVER) << "a constant is valid for ever";

    SetAnimateMode(true);
    pb->SetValue(p_keyedFloat, 100, 1.f); // keys at 0 (old value 0) and 100
    pb->SetValue(p_keyedFloat, 200, 1.f);
    pb->SetValue(p_keyedFloat, 300, 5.f);
    SetAnimateMode(false);
    struct Case {
        TimeValue t;
        Interval expect;
    };
    const Case cases[] = {
        {-50, Interval(TIME_NegInfinity, 0)}, // before the first key: held
        {50, Interval(50, 50)},               // between different keys: this instant only
        {150, Interval(100, 200)},            // between equal keys: the whole segment
        {250, Interval(250, 250)},
        {300, Interval(300, TIME_PosInfinity)}, // from the last key on: held
    };
    for (const Case& c : cases) {
        Interval iv = FOREVER;
        pb->GetValue(p_keyedFloat, c.t, f, iv);
        EXPECT_EQ(iv, c.expect) << "t=" << c.t;
        Interval whole = FOREVER;
        pb->GetValidity(c.t, whole);
        EXPECT_EQ(whole, c.expect) << "block at t=" << c.t;
        EXPECT_EQ(all->ObjectValidity(c.t), c.expect) << "object at t=" << c.t;
    }
    // Validity only narrows: an interval given in is intersected.
    Interval narrow(140, 160);
    pb->GetValue(p_keyedFloat, 150, f, narrow);
    EXPECT_EQ(narrow, Interval(140, 160));
    all->LockAutoDelete(false);
    all->DeleteMe();
}

TEST_F(SceneValidity, StackIntersectsObjectAndModifierValidity) {
    Object* box = Create(GEOMOBJECT_CLASS_ID, BOXOBJ_CLASS_ID);
    IDerivedObject* stack = CreateDerivedObject(box);
    INode* node = ip->CreateObjectNode(stack);
    EXPECT_EQ(node->EvalWorldState(70).Validity(70), FOREVER);
    stack->AddModifier(new WobbleMod);
    EXPECT_EQ(stack->ObjectValidity(70), Interval(60, 80));
    SetAnimateMode(true);
    box->GetParamBlock(0)->SetValue(2, 100, 40.f); // height keyed: 0 -> 25, 100 -> 40
    SetAnimateMode(false);
    EXPECT_EQ(stack->ObjectValidity(70), Interval(70, 70));
    EXPECT_EQ(stack->ObjectValidity(500), Interval(490, 510));
}

} // namespace
