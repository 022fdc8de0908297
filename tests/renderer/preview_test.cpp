// QuenraFp's operation: a preview render of a viewport, and whether a viewport shows one.
#include <filesystem>
#include "render_fixtures.h"

using namespace rendertest;

namespace {

class ViewportPreview : public RendererTest {
protected:
    static constexpr int VIEWPORT = 3;
    FPInterface* fp = nullptr;
    // setPos resizes a viewport window shared with later tests, so TearDown restores the saved
    // size.
    int savedWidth = 0, savedHeight = 0;

    void SetUp() override {
        RendererTest::SetUp();
        fp = GetCOREInterface(Quenra::QUENRA_FP_INTERFACE_ID);
        ASSERT_NE(fp, nullptr);
        // The quad spans (0,0)–(4,4), centred under the camera at (2,2).
        INode* quad = makeQuad(_M("Quad"), ScaleMatrix(Point3(4.f, 4.f, 1.f)));
        auto* mtl = new TestMtl;
        mtl->pblock->SetValue(TestMtl::diffuse, 0, Color(0.5f, 0.25f, 1.f));
        quad->SetMtl(mtl);
        setLinearMapping(renderer);
        GraphicsWindow* gw = GetCOREInterface()->GetViewExpByID(VIEWPORT).getGW();
        savedWidth = gw->getWinSizeX();
        savedHeight = gw->getWinSizeY();
        // The preview bitmap is expected to come out at this 160 × 120 window size.
        gw->setPos(0, 0, 160, 120);
        lookAtQuadFrom(10.f);
    }
    void TearDown() override {
        GetCOREInterface()->GetViewExpByID(VIEWPORT).getGW()->setPos(0, 0, savedWidth, savedHeight);
        RendererTest::TearDown();
    }
    void lookAtQuadFrom(float height) {
        ViewExp& vp = GetCOREInterface()->GetViewExpByID(VIEWPORT);
        vp.SetPerspective(TRUE);
        // tan of the half-angle is 0.3, so from height 10 the view reaches 3 units either side of
        // (2,2). That is past the quad's edges at 0 and 4, which leaves the corners empty.
        vp.SetFOV(2.f * std::atan(0.3f));
        vp.SetAffineTM(MakeViewTM(Point3(2.f, 2.f, height), Point3(2.f, 2.f, 0.f), Point3::YAxis));
    }
    // Invokes function 0 with the viewport id and the render flag. An exception from Invoke passes
    // through to the caller, which the error test relies on.
    int preview(int viewport, bool render) {
        FPParams args{FPValue(viewport), FPValue(render)};
        FPValue result;
        EXPECT_EQ(fp->Invoke(FunctionID(0), &args, result), FPS_OK);
        return result.GetInt();
    }
};

TEST_F(ViewportPreview, RendersTheViewportAndTellsWhileItStillShowsIt) {
    TempDir dir;
    std::filesystem::path file = dir / "preview.png";
    rpb()->SetValue(PREVIEW_FILE, 0, FromUTF8(file.string()).c_str());
    EXPECT_EQ(preview(VIEWPORT, false), 0) << "nothing rendered yet";
    EXPECT_EQ(preview(VIEWPORT, true), 1);

    BitmapInfo bi(FromUTF8(file.string()).c_str());
    BMMRES status = BMMRES_SUCCESS;
    Bitmap* bm = TheManager->Load(&bi, &status);
    ASSERT_NE(bm, nullptr) << ToUTF8(TheManager->GetLastErrorText());
    ViewExp& vp = GetCOREInterface()->GetViewExpByID(VIEWPORT);
    EXPECT_EQ(bm->Width(), vp.getGW()->getWinSizeX());
    EXPECT_EQ(bm->Height(), vp.getGW()->getWinSizeY());
    BMM_Color_fl centre, corner;
    bm->GetPixels(bm->Width() / 2, bm->Height() / 2, 1, &centre);
    bm->GetPixels(0, 0, 1, &corner);
    bm->DeleteThis();
    // The tolerance is one 8-bit step, since the PNG stores 8 bits per channel.
    EXPECT_NEAR(centre.r, 0.5f, 1.f / 255);
    EXPECT_NEAR(centre.g, 0.25f, 1.f / 255);
    EXPECT_NEAR(centre.b, 1.f, 1.f / 255);
    EXPECT_EQ(centre.a, 1.f);
    EXPECT_EQ(corner.a, 0.f) << "the view's corner sees no geometry";

    // Once rendered, viewport 3 reports its preview. Viewport 2 does not. Moving the camera clears
    // the flag, and a new render sets it again.
    EXPECT_EQ(preview(VIEWPORT, false), 1);
    EXPECT_EQ(preview(2, false), 0) << "another viewport shows no preview";
    lookAtQuadFrom(12.f);
    EXPECT_EQ(preview(VIEWPORT, false), 0) << "the viewport's camera moved";
    EXPECT_EQ(preview(VIEWPORT, true), 1);

    // With no current renderer, even a render request answers 0.
    GetCOREInterface()->AssignCurRenderer(nullptr);
    EXPECT_EQ(preview(VIEWPORT, true), 0) << "this renderer is not the current one";
}

TEST_F(ViewportPreview, BadViewportOrFileIsAnError) {
    // Viewport 9 is rejected with FPError.
    FPParams args{FPValue(9), FPValue(false)};
    FPValue result;
    EXPECT_THROW(fp->Invoke(FunctionID(0), &args, result), FPError);

    TempDir dir;
    // The "missing" directory is never created, so writing fails, and the error message must name
    // the file.
    rpb()->SetValue(PREVIEW_FILE, 0, FromUTF8((dir / "missing" / "p.png").string()).c_str());
    try {
        preview(VIEWPORT, true);
        FAIL() << "an unwritable preview file is an error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("p.png"), std::string::npos) << e.what();
    }
}

} // namespace
