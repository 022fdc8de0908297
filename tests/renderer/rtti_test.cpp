// The renderer plug-in's classes recognised by run-time type from this binary, across dlopen.
#include <typeinfo>
#include "render_fixtures.h"

using namespace rendertest;
using Quenra::QuenraMax;

namespace {

// AddGlobalTestEnvironment takes ownership of the environment and runs its SetUp before any test.
// Binding the result to a namespace-scope constant makes the registration happen during static
// initialisation.
const auto* const pluginEnvironment = ::testing::AddGlobalTestEnvironment(new PluginEnvironment);

// Another renderer, for "the current renderer is not QuenraMax".
class OtherRenderer : public Renderer {
public:
    // Open, Render and Close all do nothing and succeed; only this class's type matters to the
    // lookup tested below.
    int Open(INode*, INode*, ViewParams*, RendParams&, HWND, DefaultLight*, int,
             RendProgressCallback*) override {
        return 1;
    }
    int Render(TimeValue, Bitmap*, FrameRendParams&, HWND, RendProgressCallback*, ViewParams*) override {
        return 1;
    }
    void Close(HWND, RendProgressCallback*) override {}
};

class RendererRtti : public RendererTest {};

TEST_F(RendererRtti, ClassDescriptorAndParametersAsTheLibraryExpects) {
    // Looks up the descriptor by superclass and class ID; the lower-case name lookup must find the
    // same descriptor, loaded from the plug-in file.
    ClassDesc* cd = ClassDirectory::Get().FindClass(RENDERER_CLASS_ID, Quenra::QUENRA_MAX_CLASS_ID);
    ASSERT_NE(cd, nullptr);
    EXPECT_EQ(ClassDirectory::Get().FindByName("quenramax"), cd);
    EXPECT_EQ(PluginManager::Get().LibraryOf(cd)->file, kPluginFile);

    IParamBlock2* pb = rpb();
    ASSERT_NE(pb, nullptr);
    // The renderer's parameters live in block 0, which the renderer also returns by ID.
    EXPECT_EQ(pb->ID(), 0);
    EXPECT_EQ(renderer->GetParamBlockByID(0), pb);
    struct Row {
        ParamID id;
        const wchar_t* name;
        ParamType2 type;
        int def;
    } rows[] = {
        {QuenraMax::ENVIRONMENT_MAP, L"environmentMap", TYPE_TEXMAP, 0},
        {QuenraMax::USE_ENVIRONMENT_MAP, L"useEnvironmentMap", TYPE_BOOL, 0},
        {QuenraMax::USE_OWN_ENVIRONMENT, L"useOwnEnvironment", TYPE_BOOL, 0},
        {QuenraMax::PHOTOGRAPHIC_EXPOSURE, L"photographicExposure", TYPE_BOOL, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id);
        const ParamDef* d = pb->GetParamDef(r.id);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->int_name, MSTR(r.name));
        EXPECT_EQ(d->type, r.type);
        // Only the boolean rows check their default through GetInt; the texture map row's default
        // of no map is checked after the loop.
        if (r.type == TYPE_BOOL) {
            EXPECT_EQ(pb->GetInt(r.id), r.def);
        }
    }
    // The block's descriptor must report no problems with its definitions.
    EXPECT_TRUE(pb->GetDesc()->Problems().empty());
    EXPECT_EQ(pb->GetTexmap(QuenraMax::ENVIRONMENT_MAP), nullptr);
}

TEST_F(RendererRtti, CurrentRendererIsFoundByRunTimeType) {
    Renderer* asRenderer = renderer;
    // dynamic_cast works only if the plug-in's QuenraMax type information matches this binary's
    // across dlopen; getting back the same pointer shows that it does.
    EXPECT_EQ(dynamic_cast<QuenraMax*>(asRenderer), renderer);
    EXPECT_EQ(Quenra::currentQuenraRenderer(), renderer);

    auto* other = new OtherRenderer;
    // With another renderer current, or none at all, currentQuenraRenderer finds no QuenraMax and
    // returns null.
    GetCOREInterface()->AssignCurRenderer(other);
    EXPECT_EQ(Quenra::currentQuenraRenderer(), nullptr);
    GetCOREInterface()->AssignCurRenderer(nullptr);
    EXPECT_EQ(Quenra::currentQuenraRenderer(), nullptr);
}

TEST_F(RendererRtti, FunctionInterfacesAreRegisteredWhileLoaded) {
    FPInterface* fp = GetCOREInterface(Quenra::QUENRA_FP_INTERFACE_ID);
    ASSERT_NE(fp, nullptr);
    auto* desc = dynamic_cast<Quenra::QuenraFp*>(fp);
    ASSERT_NE(desc, nullptr);
    // The interface carries the core flag, so GetCOREInterface can reach it by its ID.
    EXPECT_EQ(desc->flags & FP_CORE, FP_CORE);
    // Exactly one function, which takes an int and a bool and returns an int.
    ASSERT_EQ(desc->functions.size(), 1u);
    const FPFunctionDef& fn = desc->functions[0];
    ASSERT_EQ(fn.params.size(), 2u);
    EXPECT_EQ(fn.params[0].type, TYPE_INT);
    EXPECT_EQ(fn.params[1].type, TYPE_BOOL);
    EXPECT_EQ(fn.result_type, TYPE_INT);
    EXPECT_TRUE(desc->Problems().empty());
    EXPECT_NE(GetCOREInterface(Quenra::QUENRA_EXPORT_INTERFACE_ID), nullptr);
    // Looking up QuenraExport by name and by ID must give the same interface.
    EXPECT_EQ(GetFPInterface("QuenraExport"), GetCOREInterface(Quenra::QUENRA_EXPORT_INTERFACE_ID));
}

TEST_F(RendererRtti, PixelContextMadeInThePluginIsAMaxShadeContextHere) {
    makeQuad(_M("Quad"), ScaleMatrix(Point3(4.f, 4.f, 1.f)));
    // The camera is 10 units above the quad's centre with a half-angle tangent of 0.3. That shows
    // 6 units at the quad, 0.1 per pixel of the 60 x 60 image.
    INode* cam = makeCamera(Point3(2.f, 2.f, 10.f), Point3(2.f, 2.f, 0.f), 2.f * std::atan(0.3f));
    RendParams rp;
    rp.width = rp.height = 60;
    ASSERT_EQ(renderer->Open(GetCOREInterface()->GetRootNode(), cam, nullptr, rp, nullptr), 1)
        << renderer->getLastError();

    std::unique_ptr<Quenra::PixelContext> pc = renderer->makePixelContext(30, 30);
    ASSERT_NE(pc, nullptr);
    ShadeContext& sc = pc->getContext();
    // The context is exactly a MaxShadeContext, not a subclass, and it derives from
    // MaxShadeContextBase. Its core context is the pixel's own core.
    EXPECT_EQ(dynamic_cast<Quenra::MaxShadeContext*>(&sc), &pc->getContext());
    EXPECT_NE(dynamic_cast<Quenra::MaxShadeContextBase*>(&sc), nullptr);
    EXPECT_EQ(typeid(sc), typeid(Quenra::MaxShadeContext));
    EXPECT_EQ(pc->getContext().getCoreContext(), &pc->getCore());
    EXPECT_EQ(pc->getCore().getKind(), Quenra::IShadeContext::KIND_RENDER_HIT);

    // Pixel (2, 2) sees world (-0.75, 4.75), outside the quad, so no context is made.
    EXPECT_EQ(renderer->makePixelContext(2, 2), nullptr) << "that pixel sees nothing";
    // Coordinates run from 0 to 59: x = -1 and y = 60 throw out_of_range, and any pixel asked for
    // after Close throws logic_error.
    EXPECT_THROW(renderer->makePixelContext(-1, 0), std::out_of_range);
    EXPECT_THROW(renderer->makePixelContext(0, 60), std::out_of_range);
    renderer->Close(nullptr);
    EXPECT_THROW(renderer->makePixelContext(30, 30), std::logic_error);
}

} // namespace
