/*
 * Tests the QuenraPortalMtl material: no parameters or sub-maps, fixed half-grey transparency and
 * self-illumination, an unchanged validity interval, an assertion from SetSpecular, a save and
 * load round trip, and its rollout group.
 */
#include "mtl_fixtures.h"

using namespace qtest;

namespace {
class PortalMaterial : public Library {};
} // namespace

TEST_F(PortalMaterial, IsHalfTransparentGreyAndHoldsNothing) {
    Made<Mtl> mtl("QuenraPortalMtl");
    EXPECT_EQ(mtl.pb()->NumParams(), 0);
    EXPECT_EQ(mtl->NumSubTexmaps(), 0);
    EXPECT_EQ(mtl->GetXParency(0, FALSE), 0.5f);
    EXPECT_EQ(mtl->GetSelfIllum(0, FALSE), 0.5f);
    EXPECT_EQ(mtl->GetSelfIllumColor(0, FALSE), Color(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(mtl->GetDiffuse(0, FALSE), Color(0.f, 0.f, 0.f));
    Interval valid(0, 100);
    mtl->Update(0, valid);
    // Update must leave the interval passed in exactly as it was.
    EXPECT_TRUE(valid == Interval(0, 100));
    EXPECT_THAT(assertionOf([&] { mtl->SetSpecular(Color(), 0); }), testing::EndsWith("PortalMtl(76)"));

    // Any saved version loads as it is: there is nothing to convert.
    Made<Mtl> back(savedAndLoaded(mtl.get(), 5));
    ASSERT_NE(back.get(), nullptr);
    EXPECT_EQ(back->ClassID(), mtl->ClassID());

    MtlRollout r(mtl.get(), L"Quenra Portal Material");
    EXPECT_EQ(HostUI::GetControl(r.labelled(L"Environment portal material")).kind, CtrlKind::Group);
}
