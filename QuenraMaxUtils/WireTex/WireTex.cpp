/*
 * Provides a texmap that shows a base colour or map with a mesh's edges and vertices drawn over
 * it, and binds its parameters to a rollout of controls. Update reads every parameter at one time
 * into a local RenderCopy and moves it into mRender in one step. EvalColor and EvalMono then read
 * only mRender, so Update must run before them. classify asks the WireShader whether the shading
 * point is base, edge or vertex, and gets an answer only when the renderer's own context is
 * reachable. A base answer with a map present goes to the submap; every other answer takes one of
 * three fixed colours or their intensities.
 */
#include "MapCommon/RendererContext.h"
#include "WireTex.h"

namespace Quenra {

QUENRA_REGISTER_CLASS(WireTex);

namespace {

// Control ids run consecutively from 2200. Each id must appear in both the template and a
// parameter's binding call (swatch, checkbox, radio, spinner) for its control to be tied to a
// parameter.
enum Ctrl : int {
    IDC_BASE = 2200,
    IDC_BASE_MAP,
    IDC_BASE_ON,
    IDC_EDGES_ON,
    IDC_EDGE_COLOR,
    IDC_VERTICES_ON,
    IDC_VERTEX_COLOR,
    IDC_WIDTH_PIXELS,
    IDC_WIDTH_WORLD,
    IDC_EDGE_PIXELS_EDIT,
    IDC_EDGE_PIXELS_SPIN,
    IDC_EDGE_WORLD_EDIT,
    IDC_EDGE_WORLD_SPIN,
    IDC_VERTEX_PIXELS_EDIT,
    IDC_VERTEX_PIXELS_SPIN,
    IDC_VERTEX_WORLD_EDIT,
    IDC_VERTEX_WORLD_SPIN,
    IDC_ALL_EDGES,
};

// Used three times: as the tooltip of both radio buttons and as the widthMode parameter's tip.
constexpr const char* WIDTH_TIP =
    "Determines the way to compute the thickness of edge/vertex coloring.\r\n\r\n-\"World\" means all "
    "edges/vertices are the same width, measured in the world units.\r\n\r\n-\"Pixels\" means the width "
    "changes so it is always projected to the same number of pixels in the result image.";
constexpr const char* ALL_EDGES_TIP =
    "Shows all edges, including the hidden triangle mesh edges in quad/ngon geometry";

const DialogTemplate rolloutTemplate{
    0x4022,
    {
        {IDC_BASE, CtrlKind::ColorSwatch, L"Base color:"},
        {IDC_BASE_ON, CtrlKind::CheckBox, L""},
        {IDC_BASE_MAP, CtrlKind::MapButton, L"None"},
        {IDC_EDGES_ON, CtrlKind::CheckBox, L"Edges"},
        {IDC_EDGE_COLOR, CtrlKind::ColorSwatch, L""},
        {IDC_VERTICES_ON, CtrlKind::CheckBox, L"Vertices"},
        {IDC_VERTEX_COLOR, CtrlKind::ColorSwatch, L""},
        {IDC_WIDTH_PIXELS, CtrlKind::RadioButton, L"Width (pixels):", FromUTF8(WIDTH_TIP)},
        {IDC_EDGE_PIXELS_EDIT, CtrlKind::Edit, L""},
        {IDC_EDGE_PIXELS_SPIN, CtrlKind::Spinner, L""},
        {IDC_VERTEX_PIXELS_EDIT, CtrlKind::Edit, L""},
        {IDC_VERTEX_PIXELS_SPIN, CtrlKind::Spinner, L""},
        {IDC_WIDTH_WORLD, CtrlKind::RadioButton, L"Width (world units):", FromUTF8(WIDTH_TIP)},
        {IDC_EDGE_WORLD_EDIT, CtrlKind::Edit, L""},
        {IDC_EDGE_WORLD_SPIN, CtrlKind::Spinner, L""},
        {IDC_VERTEX_WORLD_EDIT, CtrlKind::Edit, L""},
        {IDC_VERTEX_WORLD_SPIN, CtrlKind::Spinner, L""},
        {IDC_ALL_EDGES, CtrlKind::CheckBox, L"All edges", FromUTF8(ALL_EDGES_TIP)},
    }};

using P = WireTex;

// Parameter IDs come from WireTex::ParamId, and the enable flag of the baseMap submap is
// baseMapOn. The defaults (grey, black, white) match RenderCopy's initial colours and intensities.
// widthMode 0 selects the pixel widths and 1 selects the world widths, through the radio mapping.
ParamBlockDesc2 wireTexPb(
    {0, "QuenraWirePb", "QuenraWirePb", &WireTexTraits::descriptor(),
     P_AUTO_CONSTRUCT | P_AUTO_UI | P_VERSION, 1, 0},
    {{0, &rolloutTemplate, L"Quenra Wire Texmap", 0, 0, nullptr}},
    {
        PColor(P::baseColor, "baseColor", P_ANIMATABLE).def(Color(0.5f, 0.5f, 0.5f)).swatch(IDC_BASE),
        PTexmap(P::baseMap, "baseMap").subtex(0, "Base", P::baseMapOn).mapbutton(IDC_BASE_MAP),
        PBool(P::baseMapOn, "baseMapOn").def(true).checkbox(IDC_BASE_ON),
        PColor(P::edgeColor, "edgeColor", P_ANIMATABLE).def(Color(0.f, 0.f, 0.f)).swatch(IDC_EDGE_COLOR),
        PColor(P::vertexColor, "vertexColor", P_ANIMATABLE)
            .def(Color(1.f, 1.f, 1.f))
            .swatch(IDC_VERTEX_COLOR),
        PBool(P::edgesOn, "edgesOn").def(true).checkbox(IDC_EDGES_ON),
        PBool(P::verticesOn, "verticesOn").def(false).checkbox(IDC_VERTICES_ON),
        PInt(P::widthMode, "widthMode")
            .def(0)
            .range(0, 1)
            .radio({IDC_WIDTH_PIXELS, IDC_WIDTH_WORLD}, {0, 1})
            .tip(WIDTH_TIP),
        PFloat(P::edgeWidthPixels, "edgeWidthPixels", P_ANIMATABLE)
            .def(0.3f)
            .range(0.f, 99.f)
            .spinner(EDITTYPE_FLOAT, IDC_EDGE_PIXELS_EDIT, IDC_EDGE_PIXELS_SPIN),
        PWorld(P::edgeWidthWorld, "edgeWidthWorld", P_ANIMATABLE)
            .def(1.f)
            .range(0.f, 1e30f)
            .spinner(EDITTYPE_UNIVERSE, IDC_EDGE_WORLD_EDIT, IDC_EDGE_WORLD_SPIN),
        PFloat(P::vertexWidthPixels, "vertexWidthPixels", P_ANIMATABLE)
            .def(0.3f)
            .range(0.f, 99.f)
            .spinner(EDITTYPE_FLOAT, IDC_VERTEX_PIXELS_EDIT, IDC_VERTEX_PIXELS_SPIN),
        PWorld(P::vertexWidthWorld, "vertexWidthWorld", P_ANIMATABLE)
            .def(1.f)
            .range(0.f, 1e30f)
            .spinner(EDITTYPE_UNIVERSE, IDC_VERTEX_WORLD_EDIT, IDC_VERTEX_WORLD_SPIN),
        PBool(P::allEdges, "allEdges").def(false).checkbox(IDC_ALL_EDGES).tip(ALL_EDGES_TIP),
    });

} // namespace

// Fills a local copy and moves it into mRender only at the end, so evaluations read either the old
// state or the whole new one.
void WireTex::Update(TimeValue t, Interval& valid) {
    RenderCopy r;
    // Only the pair of widths for the current mode is read. For example, with widthMode 1 the edge
    // width comes from edgeWidthWorld and edgeWidthPixels is ignored.
    bool world = pblock->GetInt(widthMode, t) == 1;
    float edgeWidth = pblock->GetFloat(world ? edgeWidthWorld : edgeWidthPixels, t);
    float vertexWidth = pblock->GetFloat(world ? vertexWidthWorld : vertexWidthPixels, t);
    r.shader.setWorldUnits(world);
    r.shader.setAllEdges(pblock->GetInt(allEdges, t) != 0);
    // A width of 0 turns edges off even when the checkbox is on. The same rule holds for vertices
    // on the next line.
    r.shader.setEdges(pblock->GetInt(edgesOn, t) && edgeWidth > 0.f, edgeWidth);
    r.shader.setVertices(pblock->GetInt(verticesOn, t) && vertexWidth > 0.f, vertexWidth);
    // With the checkbox off, baseMap stays nullptr, so the evaluations fall back to baseColor.
    if (pblock->GetInt(baseMapOn, t)) r.baseMap = pblock->GetTexmap(baseMap, t);
    const ParamID colorIds[3] = {baseColor, edgeColor, vertexColor};
    for (int i = 0; i < 3; ++i) {
        Color c = pblock->GetColor(colorIds[i], t);
        // Alpha is always 1. The mono value is the plain mean of r, g and b, so the default grey
        // (0.5, 0.5, 0.5) gives 0.5.
        r.colors[i] = AColor(c.r, c.g, c.b, 1.f);
        r.intensities[i] = (c.r + c.g + c.b) / 3.f;
    }
    // The submap's Update narrows the same interval that the param block narrows next, so valid
    // covers both.
    if (r.baseMap) r.baseMap->Update(t, valid);
    pblock->GetValidity(t, valid);
    mRender = std::move(r);
}

// Outside the renderer there is no core context, and every point counts as base. The range check
// matters because r indexes colors and intensities directly.
int WireTex::classify(ShadeContext& sc) const {
    IShadeContext* core = coreContextOf(sc);
    int r = core ? int(mRender.shader.eval(*core)) : WireShader::BASE;
    if (r < WireShader::BASE || r > WireShader::VERTEX) QUENRA_FAIL();
    return r;
}

AColor WireTex::EvalColor(ShadeContext& sc) {
    int r = classify(sc);
    // Only base points go to the map. Edge and vertex points always take their fixed colour.
    if (r == WireShader::BASE && mRender.baseMap) return mRender.baseMap->EvalColor(sc);
    return mRender.colors[r];
}

float WireTex::EvalMono(ShadeContext& sc) {
    int r = classify(sc);
    if (r == WireShader::BASE && mRender.baseMap) return mRender.baseMap->EvalMono(sc);
    // Mirrors EvalColor, returning the mean computed in Update instead of the colour.
    return mRender.intensities[r];
}

// The bump comes from the base map even on edge and vertex points. Without a map it is the zero
// vector.
Point3 WireTex::EvalNormalPerturb(ShadeContext& sc) {
    return mRender.baseMap ? mRender.baseMap->EvalNormalPerturb(sc) : Point3();
}

} // namespace Quenra
