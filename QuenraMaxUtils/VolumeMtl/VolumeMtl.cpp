/*
 * Registers the volumetric material and describes its parameter block, whose automatic UI is built
 * from a dialog template with absorption, scattering and emission groups. Each control names its
 * group as parent, and the same tooltips serve the template and the block's parameters. The
 * viewport colours come from the block: absorption colour as diffuse, emission colour as
 * self-illumination, each only while its distance is positive. Blocks from older builds are
 * converted by rescaling the absorption distance.
 */
#include <limits>
#include <maxapi.h>
#include "VolumeMtl.h"

namespace Quenra {

QUENRA_REGISTER_CLASS(VolumeMtl);

namespace {

// Control ids, consecutive from 1600 for the absorption group through 1616 for the emission
// distance spinner.
enum Ctrl : int {
    IDC_ABSORPTION_GROUP = 1600,
    IDC_ABSORPTION_COLOR,
    IDC_ABSORPTION_MAP,
    IDC_ABSORPTION_MAP_ON,
    IDC_ABSORPTION_DIST_EDIT,
    IDC_ABSORPTION_DIST_SPIN,
    IDC_SCATTERING_GROUP,
    IDC_SCATTERING_COLOR,
    IDC_SCATTERING_MAP,
    IDC_SCATTERING_MAP_ON,
    IDC_DIRECTIONALITY_EDIT,
    IDC_DIRECTIONALITY_SPIN,
    IDC_SINGLE_BOUNCE,
    IDC_EMISSION_GROUP,
    IDC_EMISSION_COLOR,
    IDC_EMISSION_DIST_EDIT,
    IDC_EMISSION_DIST_SPIN,
};

// Tips are UTF-8: the template converts them with FromUTF8, the parameters take them as they are.
constexpr const char* ABSORPTION_TIP =
    "Absorption gives the color that a ray starting white has after travelling the given distance in "
    "the medium. Distance 0 turns absorption off.";
constexpr const char* SCATTER_TIP = "A color other than black turns on volumetric scattering.";
constexpr const char* DIRECTIONALITY_TIP =
    "0 scatters the same in every direction, positive values scatter forward, negative values backward.";
constexpr const char* SINGLE_BOUNCE_TIP = "Scatters direct light only.";
constexpr const char* EMISSION_TIP =
    "Emission from the volume (glowing plasma effect). Controlled by setting the \"color\" that is emitted "
    "from each \"distance\" of ray traveling in the medium. Lower distance values will make the effect "
    "stronger. Distance 0 is a special value that will disable the effect completely.";

// Dialog resource of the rollout: unique within the library.
constexpr int IDD_VOLUME_MTL = 0x4043;
// Each entry is id, kind, label, tooltip and the id of the group box it sits in.
const DialogTemplate rolloutTemplate{
    IDD_VOLUME_MTL,
    {
        {IDC_ABSORPTION_GROUP, CtrlKind::Group, L"Absorption"},
        {IDC_ABSORPTION_COLOR, CtrlKind::ColorSwatch, L"Color:", FromUTF8(ABSORPTION_TIP),
         IDC_ABSORPTION_GROUP},
        {IDC_ABSORPTION_MAP, CtrlKind::MapButton, L"", L"", IDC_ABSORPTION_GROUP},
        {IDC_ABSORPTION_MAP_ON, CtrlKind::CheckBox, L"", L"", IDC_ABSORPTION_GROUP},
        {IDC_ABSORPTION_DIST_EDIT, CtrlKind::Edit, L"", L"", IDC_ABSORPTION_GROUP},
        {IDC_ABSORPTION_DIST_SPIN, CtrlKind::Spinner, L"Distance:", FromUTF8(ABSORPTION_TIP),
         IDC_ABSORPTION_GROUP},
        {IDC_SCATTERING_GROUP, CtrlKind::Group, L"Scattering"},
        {IDC_SCATTERING_COLOR, CtrlKind::ColorSwatch, L"Color:", FromUTF8(SCATTER_TIP), IDC_SCATTERING_GROUP},
        {IDC_SCATTERING_MAP, CtrlKind::MapButton, L"", L"", IDC_SCATTERING_GROUP},
        {IDC_SCATTERING_MAP_ON, CtrlKind::CheckBox, L"", L"", IDC_SCATTERING_GROUP},
        {IDC_DIRECTIONALITY_EDIT, CtrlKind::Edit, L"", L"", IDC_SCATTERING_GROUP},
        {IDC_DIRECTIONALITY_SPIN, CtrlKind::Spinner, L"Directionality:", FromUTF8(DIRECTIONALITY_TIP),
         IDC_SCATTERING_GROUP},
        {IDC_SINGLE_BOUNCE, CtrlKind::CheckBox, L"Single bounce only", FromUTF8(SINGLE_BOUNCE_TIP),
         IDC_SCATTERING_GROUP},
        {IDC_EMISSION_GROUP, CtrlKind::Group, L"Emission"},
        {IDC_EMISSION_COLOR, CtrlKind::ColorSwatch, L"Color:", FromUTF8(EMISSION_TIP), IDC_EMISSION_GROUP},
        {IDC_EMISSION_DIST_EDIT, CtrlKind::Edit, L"", L"", IDC_EMISSION_GROUP},
        {IDC_EMISSION_DIST_SPIN, CtrlKind::Spinner, L"Distance:", FromUTF8(EMISSION_TIP), IDC_EMISSION_GROUP},
    }};

// Upper bound for the distances, so they have no maximum.
constexpr float INF = std::numeric_limits<float>::infinity();
using P = VolumeMtl;

// Block 0, built automatically with its UI from the one rollout above; subtex 0 and 1 follow the
// order of SUB_MAPS in the traits, absorption (206, 208) then scattering (205, 207).
ParamBlockDesc2
    volumeMtlPb({0, "VolumeMtlPb", "VOlumeMtl paramblock", &VolumeMtlTraits::descriptor(),
                 P_AUTO_CONSTRUCT | P_AUTO_UI | P_VERSION, P::PB_VERSION, 0},
                {{0, &rolloutTemplate, L"Quenra Volumetric Material", 0, 0, nullptr}},
                {
                    PColor(P::absorptionColor, "absorptionColor", P_ANIMATABLE)
                        .def(Color(0.5f, 0.5f, 0.5f))
                        .swatch(IDC_ABSORPTION_COLOR)
                        .tip(ABSORPTION_TIP),
                    PTexmap(P::absorptionColorTexmap, "absorptionColorTexmap", P_ANIMATABLE)
                        .subtex(0)
                        .mapbutton(IDC_ABSORPTION_MAP),
                    PBool(P::absorptionColorTexmapOn, "absorptionColorTexmapOn", P_ANIMATABLE)
                        .def(true)
                        .checkbox(IDC_ABSORPTION_MAP_ON),
                    PWorld(P::absorptionDist, "absorptionDist", P_ANIMATABLE)
                        .def(0.f)
                        .range(0.f, INF)
                        .spinner(EDITTYPE_UNIVERSE, IDC_ABSORPTION_DIST_EDIT, IDC_ABSORPTION_DIST_SPIN)
                        .tip(ABSORPTION_TIP),
                    PColor(P::scatteringColor, "scatteringColor", P_ANIMATABLE)
                        .def(Color(0.f, 0.f, 0.f))
                        .swatch(IDC_SCATTERING_COLOR)
                        .tip(SCATTER_TIP),
                    PTexmap(P::scatteringColorTexmap, "scatteringColorTexmap", P_ANIMATABLE)
                        .subtex(1)
                        .mapbutton(IDC_SCATTERING_MAP),
                    PBool(P::scatteringColorTexmapOn, "scatteringColorTexmapOn", P_ANIMATABLE)
                        .def(true)
                        .checkbox(IDC_SCATTERING_MAP_ON),
                    PFloat(P::scatteringDirectionality, "scatteringDirectionality", P_ANIMATABLE)
                        .def(0.f)
                        .range(-0.99f, 0.99f)
                        .spinner(EDITTYPE_FLOAT, IDC_DIRECTIONALITY_EDIT, IDC_DIRECTIONALITY_SPIN)
                        .tip(DIRECTIONALITY_TIP),
                    PBool(P::singleBounce, "singleBounce", P_ANIMATABLE)
                        .def(false)
                        .checkbox(IDC_SINGLE_BOUNCE)
                        .tip(SINGLE_BOUNCE_TIP),
                    PColor(P::emissionColor, "emissionColor", P_ANIMATABLE)
                        .def(Color(1.f, 1.f, 1.f))
                        .swatch(IDC_EMISSION_COLOR)
                        .tip(EMISSION_TIP),
                    PWorld(P::emissionDist, "emissionDist", P_ANIMATABLE)
                        .def(0.f)
                        .range(0.f, INF)
                        .spinner(EDITTYPE_UNIVERSE, IDC_EMISSION_DIST_EDIT, IDC_EMISSION_DIST_SPIN)
                        .tip(EMISSION_TIP),
                });

} // namespace

// For the viewport only: with the default distance 0 the material shows white, with a distance of,
// say, 5 it shows the absorption colour at the current time, grey 0.5 by default.
Color VolumeMtl::GetDiffuse(int, BOOL) {
    if (value(absorptionDist) > 0.f) return colour(absorptionColor, GetCOREInterface()->GetTime());
    return Color(1.f, 1.f, 1.f);
}

// With the default emission distance 0 the self-illumination is black; any positive distance shows
// the emission colour, white by default.
Color VolumeMtl::GetSelfIllumColor(int, BOOL) {
    if (value(emissionDist) > 0.f) return colour(emissionColor, GetCOREInterface()->GetTime());
    return Color(0.f, 0.f, 0.f);
}

// Reads the old distance at time 0 and divides by ln 2 (about 0.693), since a halving distance d
// equals an e-folding distance times ln 2: an old 1 becomes about 1.443.
void VolumeMtl::convertOldBlock(IParamBlock2* pb) {
    setConverted(pb, absorptionDist, pb->GetFloat(absorptionDist, 0) / std::log(2.f));
}

} // namespace Quenra
