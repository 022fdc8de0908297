/*
 * Converts the colour of an input map into a tangent-space normal and then a normal perturbation,
 * adding an optional bump map's perturbation on top. Update copies the parameter block into
 * mRender, and the evaluation methods read only that copy. tangentVector is the step they share:
 * it applies gamma, flips and swap to the input colour. The rollout also shows a warning when an
 * image under the input seems loaded with the wrong gamma. The accessor marks that warning stale
 * on changes, and the dialog's paint recomputes it only then.
 */
#include <cmath>
#include <stdmat.h>
#include <ImageGammaSource.h>
#include "MapCommon/RendererContext.h"
#include "MapCommon/UvwContext.h"
#include "RolloutPaint.h"
#include "NormalTex.h"

namespace Quenra {

QUENRA_REGISTER_CLASS(NormalTex);

namespace {

// Control ids follow on from 1500 in declaration order, so a control appended at the end takes the
// next free id.
enum Ctrl : int {
    IDC_INPUT = 1500,
    IDC_MULT_EDIT,
    IDC_MULT_SPIN,
    IDC_ADD_GAMMA,
    IDC_FLIP_RED,
    IDC_FLIP_GREEN,
    IDC_SWAP,
    IDC_BUMP_GROUP,
    IDC_BUMP,
    IDC_BUMP_ON,
    IDC_BUMP_EDIT,
    IDC_BUMP_SPIN,
    IDC_WARNING,
};

constexpr const char* ADD_GAMMA_TIP =
    "When enabled, adds sRGB gamma back to the linear input image.\n\nTextures are usually loaded without "
    "gamma to "
    "get correct results in other slots, but normal maps are an exception - they MUST be loaded with gamma, "
    "otherwise they will display incorrectly - so you need to either override their input gamma to 1.0, or "
    "tick "
    "this checkbox.";
constexpr const wchar_t* WARNING_TEXT =
    L"WARNING: the input image used is probably loaded with incorrect gamma - normal map textures must be "
    L"loaded "
    L"with gamma overriden to 1.0, or the \"Add gamma\" option must be checked.";

// Dialog resource of the rollout: unique within the library.
constexpr int IDD_NORMAL_TEX = 0x4013;
const DialogTemplate rolloutTemplate{
    IDD_NORMAL_TEX,
    {
        {IDC_INPUT, CtrlKind::MapButton, L"Input image:"},
        {IDC_MULT_EDIT, CtrlKind::Edit, L""},
        {IDC_MULT_SPIN, CtrlKind::Spinner, L"Strength mult:"},
        {IDC_ADD_GAMMA, CtrlKind::CheckBox, L"Add gamma to input", FromUTF8(ADD_GAMMA_TIP)},
        {IDC_FLIP_RED, CtrlKind::CheckBox, L"Flip red (X)"},
        {IDC_FLIP_GREEN, CtrlKind::CheckBox, L"Flip green (Y)"},
        {IDC_SWAP, CtrlKind::CheckBox, L"Swap red and green"},
        {IDC_BUMP_GROUP, CtrlKind::Group, L"Additional bump mapping"},
        {IDC_BUMP_ON, CtrlKind::CheckBox, L"", L"", IDC_BUMP_GROUP},
        {IDC_BUMP, CtrlKind::MapButton, L"None", L"", IDC_BUMP_GROUP},
        {IDC_BUMP_EDIT, CtrlKind::Edit, L"", L"", IDC_BUMP_GROUP},
        {IDC_BUMP_SPIN, CtrlKind::Spinner, L"", L"", IDC_BUMP_GROUP},
        {IDC_WARNING, CtrlKind::Static, WARNING_TEXT},
    }};

// Changes of the input or of the gamma switch make the warning stale; the warning itself is computed.
class NormalPBAccessor : public PBAccessor {
public:
    // Attached to the input map, the gamma switch and the warning itself. Any write except the
    // warning's own marks the cached warning stale, so it is recomputed on the next paint rather
    // than on each change.
    void Set(PB2Value&, ReferenceMaker* owner, ParamID id, int, TimeValue) override {
        if (auto* tex = dynamic_cast<NormalTex*>(owner); tex && id != NormalTex::gammaWarning)
            tex->markGammaWarningStale();
    }
    // The transient warning parameter is never stored: reading it returns the cached result as 0
    // or 1 without recomputing it.
    void Get(PB2Value& v, ReferenceMaker* owner, ParamID id, int, TimeValue, Interval&) override {
        if (auto* tex = dynamic_cast<NormalTex*>(owner); tex && id == NormalTex::gammaWarning)
            v.i = tex->gammaWarningValue() ? 1 : 0;
    }
};
NormalPBAccessor accessor;

using P = NormalTex;

class NormalTexDlgProc : public PaintDlgProc {
protected:
    void paint(TimeValue t, IParamMap2* map, HWND hWnd) override {
        auto* tex = dynamic_cast<NormalTex*>(map->GetParamBlock()->GetOwner());
        if (!tex) return;
        // Recomputing walks the whole input tree, so it runs only after a relevant change. The
        // control is then shown or hidden from the cached value.
        if (tex->gammaWarningStale()) tex->refreshGammaWarning(t);
        ShowWindow(GetDlgItem(hWnd, IDC_WARNING), tex->gammaWarningValue() ? SW_SHOW : SW_HIDE);
    }
};
NormalTexDlgProc dlgProc;

ParamBlockDesc2 normalTexPb(
    {0, "QuenraNormalPb", "QuenraNormalPb", &NormalTexTraits::descriptor(),
     P_AUTO_CONSTRUCT | P_AUTO_UI | P_VERSION, 1, 0},
    {{0, &rolloutTemplate, L"Quenra Normal Texmap", 0, 0, &dlgProc}},
    {
        PTexmap(P::normalMap, "normalMap").subtex(0, "Input image").mapbutton(IDC_INPUT).accessor(&accessor),
        PFloat(P::multiplier, "multiplier")
            .def(1.f)
            .range(-999.f, 999.f)
            .spinner(EDITTYPE_FLOAT, IDC_MULT_EDIT, IDC_MULT_SPIN),
        PBool(P::addGamma, "addGamma")
            .def(false)
            .checkbox(IDC_ADD_GAMMA)
            .tip(ADD_GAMMA_TIP)
            .accessor(&accessor),
        PBool(P::flipRed, "flipRed").def(false).checkbox(IDC_FLIP_RED),
        PBool(P::flipGreen, "flipGreen").def(false).checkbox(IDC_FLIP_GREEN),
        PBool(P::swapRedGreen, "swapRedGreen").def(false).checkbox(IDC_SWAP),
        PBool(P::gammaWarning, "gammaWarning", P_TRANSIENT).def(false).accessor(&accessor),
        PTexmap(P::additionalBump, "additionalBump")
            .subtex(1, "Additional bump", P::additionalBumpOn)
            .mapbutton(IDC_BUMP),
        PBool(P::additionalBumpOn, "additionalBumpOn").def(true).checkbox(IDC_BUMP_ON),
        PFloat(P::additionalBumpStrength, "additionalBumpStrength")
            .def(1.f)
            .range(-999.f, 999.f)
            .spinner(EDITTYPE_FLOAT, IDC_BUMP_EDIT, IDC_BUMP_SPIN),
    });

constexpr Class_ID HOST_BITMAP_TEX_CLASS_ID(0x240, 0);

// Depth-first walk that collects the map and every sub-map below it once each; the duplicate check
// also stops a map reached twice from being walked again.
void collectMaps(Texmap* map, std::vector<Texmap*>& out) {
    if (!map || std::find(out.begin(), out.end(), map) != out.end()) return;
    out.push_back(map);
    for (int i = 0; i < map->NumSubTexmaps(); ++i)
        collectMaps(map->GetSubTexmap(i), out);
}

// The size check comes first, so s.size() - x.size() cannot wrap around when the suffix is longer
// than s.
bool endsWith(const std::wstring& s, const wchar_t* suffix) {
    std::wstring x(suffix);
    return s.size() >= x.size() && s.compare(s.size() - x.size(), x.size(), x) == 0;
}

} // namespace

// Built in a local copy and assigned to mRender once, at the end. With addGamma on and a file
// gamma of 2.2 the exponent is 1/2.2 ≈ 0.455; with gamma handling disabled it stays 1 and the
// input is untouched. The bump is kept only when set, switched on and with non-zero strength, so
// evaluation can test mRender.bump alone.
void NormalTex::Update(TimeValue t, Interval& valid) {
    RenderCopy r;
    r.input = pblock->GetTexmap(normalMap, t);
    r.multiplier = pblock->GetFloat(multiplier, t);
    r.channel = r.input ? r.input->GetMapChannel() : 1;
    r.flipRed = pblock->GetInt(flipRed, t) != 0;
    r.flipGreen = pblock->GetInt(flipGreen, t) != 0;
    r.swapRedGreen = pblock->GetInt(swapRedGreen, t) != 0;
    if (pblock->GetInt(addGamma, t)) {
        float g = gammaMgr.IsEnabled() ? gammaMgr.GetFileInGamma() : 1.f;
        r.gammaExponent = 1.f / g;
    }
    Texmap* bump = pblock->GetTexmap(additionalBump, t);
    float strength = pblock->GetFloat(additionalBumpStrength, t);
    if (bump && pblock->GetInt(additionalBumpOn, t) && strength != 0.f) {
        r.bump = bump;
        r.bumpStrength = strength * bumpScaleFactor(bump);
    }
    if (r.input) r.input->Update(t, valid);
    if (r.bump) r.bump->Update(t, valid);
    pblock->GetValidity(t, valid);
    mRender = r;
}

// Requires mRender.input to be set; both callers check it. Flips act on the input's own channels
// before the swap, so flipRed together with swap inverts what ends up as y. Example: (0.5, 0.5, 1)
// becomes (0, 0, 1), a flat normal.
Point3 NormalTex::tangentVector(ShadeContext& sc) const {
    AColor in = mRender.input->EvalColor(sc);
    Point3 c(in.r, in.g, in.b);
    if (mRender.gammaExponent != 1.f)
        for (int i = 0; i < 3; ++i)
            c[i] = std::pow(c[i], mRender.gammaExponent);
    if (mRender.flipRed) c.x = 1.f - c.x;
    if (mRender.flipGreen) c.y = 1.f - c.y;
    if (mRender.swapRedGreen) std::swap(c.x, c.y);
    return c * 2.f - Point3(1.f, 1.f, 1.f);
}

namespace {
// v scaled to unit length in `unit`; false when v has no finite, non-zero length.
bool toUnit(const Point3& v, Point3& unit) {
    float length = v.Length();
    if (!(length > 0.f) || !std::isfinite(length)) return false;
    unit = v / length;
    return true;
}
} // namespace

// The bump part is the change from n to the normalized n + b, which is zero without a bump. The
// normal-map part rebuilds the vector in the surface's bump basis for the input's channel, with
// green taken along the negated second basis vector, and scales the change from n by the
// multiplier.
Point3 NormalTex::EvalNormalPerturb(ShadeContext& sc) {
    Point3 b = mRender.bump ? mRender.bump->EvalNormalPerturb(sc) * mRender.bumpStrength : Point3();
    Point3 n = sc.Normal();
    Point3 p;
    Point3 t, np;
    // A vector without length (a mid-grey input, a degenerate basis) or a non-finite one has no
    // direction to turn the normal to: no perturbation, rather than one that cancels the normal.
    if (mRender.input && toUnit(tangentVector(sc), t)) {
        Point3 basis[2];
        sc.BumpBasisVectors(basis, 0, mRender.channel);
        if (toUnit(basis[0] * t.x - basis[1] * t.y + n * t.z, np)) p = (np - n) * mRender.multiplier;
    }
    return (n + b).Normalize() - n + p;
}

// Without input it returns the flat-normal colour with zero alpha. The multiplier scales the
// vector's offset from straight up. With 0, every point gives (0.5, 0.5, 1). With 2, (0.2, 0,
// 0.98) becomes (0.4, 0, 0.96), which is colour (0.7, 0.5, 0.98).
AColor NormalTex::EvalColor(ShadeContext& sc) {
    if (!mRender.input) return AColor(0.5f, 0.5f, 1.f, 0.f);
    Point3 up(0.f, 0.f, 1.f);
    Point3 n = (tangentVector(sc) - up) * mRender.multiplier + up;
    Point3 c = (n + Point3(1.f, 1.f, 1.f)) * 0.5f;
    return AColor(c.x, c.y, c.z, 1.f);
}

float NormalTex::EvalMono(ShadeContext& sc) {
    AColor c = EvalColor(sc);
    return (c.r + c.g + c.b) / 3.f;
}

Bitmap* NormalTex::GetVPDisplayDIB(TimeValue t, TexHandleMaker& thmaker, Interval&, BOOL, int, int) {
    return bakeViewportImage(*this, t, thmaker, _M("NormalTemp"));
}

// Image gamma is compared with 2.2 when addGamma is on and with 1 otherwise, within 0.0001; the
// first mismatching image makes the result true. Only two kinds of map are checked: the host
// bitmap class with a loaded bitmap, and maps offering ImageGammaSource. Names are lowercased so
// that .EXR and .HDR files are skipped too. Example: addGamma off and an image at gamma 2.2 give a
// difference of 1.2, so the warning shows.
bool NormalTex::computeGammaWarning(TimeValue t) {
    float expected = pblock->GetInt(addGamma, t) ? 2.2f : 1.f;
    std::vector<Texmap*> maps;
    collectMaps(pblock->GetTexmap(normalMap, t), maps);
    for (Texmap* m : maps) {
        MSTR name;
        float gamma;
        if (m->ClassID() == HOST_BITMAP_TEX_CLASS_ID) {
            auto* host = dynamic_cast<BitmapTex*>(m);
            Bitmap* bmp = host ? host->GetBitmap(t) : nullptr;
            if (!bmp) continue;
            name = host->GetMapName();
            gamma = bmp->Gamma();
        } else if (auto* src = dynamic_cast<ImageGammaSource*>(m)) {
            name = src->imageFileName();
            gamma = src->imageGamma();
        } else {
            continue;
        }
        for (auto& ch : name)
            ch = wchar_t(std::towlower(wint_t(ch)));
        if (endsWith(name, L".exr") || endsWith(name, L".hdr")) continue;
        if (std::fabs(gamma - expected) >= 0.0001f) return true;
    }
    return false;
}

} // namespace Quenra
