/*
 * Implements a bitmap texmap: its rollout and parameter block, the loading of its image into a
 * core TextureShader, and its evaluation for the renderer, the host and previews. Parameter edits
 * pass through BitmapTexAccessor, which keeps the crop rectangle inside the image, turns a
 * filename change into a reload request, and inverts the scale when real-world scale flips.
 * NotifyRefChanged mirrors the parameters onto the host's StdUVGen. Update performs a requested
 * reload, configures the shader from buildConfig and caches in mRender the flags the Eval methods
 * read. createMaxBitmap bakes the shader into a host bitmap for the viewport and the crop window,
 * on a process-wide core.
 */
#include <algorithm>
#include <bit>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <limits>
#include <utility>
#include <assetmanagement.h>
#include <custcont.h>
#include <QuenraMaxRenderer.h>
#include <quenra/ICore.h>
#include <quenra/WinApi.h>
#include "MapCommon/RendererContext.h"
#include "MapCommon/UvwContext.h"
#include "RolloutPaint.h"
#include "BitmapTex.h"

namespace Quenra {

QUENRA_REGISTER_CLASS(BitmapTex);

namespace AM = MaxSDK::AssetManagement;

namespace {

// Control IDs from 1400 upward, shared by rolloutTemplate, the parameter block and the dialog
// procedure.
enum Ctrl : int {
    IDC_LOAD = 1400,
    IDC_FILENAME,
    IDC_INFO,
    IDC_RELOAD,
    IDC_CHANNEL_EDIT,
    IDC_CHANNEL_SPIN,
    IDC_ENVIRO,
    IDC_BLUR_EDIT,
    IDC_BLUR_SPIN,
    IDC_SCALE_LABEL,
    IDC_SCALE_U_LABEL,
    IDC_SCALE_U_EDIT,
    IDC_SCALE_U_SPIN,
    IDC_SCALE_V_LABEL,
    IDC_SCALE_V_EDIT,
    IDC_SCALE_V_SPIN,
    IDC_OFFSET_LABEL,
    IDC_OFFSET_U_EDIT,
    IDC_OFFSET_U_SPIN,
    IDC_OFFSET_V_EDIT,
    IDC_OFFSET_V_SPIN,
    IDC_ANGLE_U_EDIT,
    IDC_ANGLE_U_SPIN,
    IDC_ANGLE_V_EDIT,
    IDC_ANGLE_V_SPIN,
    IDC_ANGLE_W_EDIT,
    IDC_ANGLE_W_SPIN,
    IDC_TILING_U,
    IDC_TILING_V,
    IDC_INTERPOLATION,
    IDC_REAL_WORLD,
    IDC_ALPHA_SOURCE,
    IDC_MONO_OUTPUT,
    IDC_RGB_OUTPUT,
    IDC_CLIP_GROUP,
    IDC_CLIP_ON,
    IDC_CLIP_CROP,
    IDC_CLIP_PLACE,
    IDC_CLIP_U_EDIT,
    IDC_CLIP_U_SPIN,
    IDC_CLIP_V_EDIT,
    IDC_CLIP_V_SPIN,
    IDC_CLIP_W_EDIT,
    IDC_CLIP_W_SPIN,
    IDC_CLIP_H_EDIT,
    IDC_CLIP_H_SPIN,
    IDC_VIEW_IMAGE,
};

// Rollout layout. The U and V angle controls are listed so that uvwAngle's spinner list is
// complete; WM_INITDIALOG hides them.
const DialogTemplate rolloutTemplate{
    0x4020,
    {
        {IDC_LOAD, CtrlKind::Button, L"Load map"},
        {IDC_FILENAME, CtrlKind::Edit, L""},
        {IDC_INFO, CtrlKind::Edit, L""},
        {IDC_RELOAD, CtrlKind::Button, L"Reload"},
        {IDC_CHANNEL_EDIT, CtrlKind::Edit, L""},
        {IDC_CHANNEL_SPIN, CtrlKind::Spinner, L"Map channel:"},
        {IDC_ENVIRO, CtrlKind::ComboBox, L"Environment mode:"},
        {IDC_BLUR_EDIT, CtrlKind::Edit, L""},
        {IDC_BLUR_SPIN, CtrlKind::Spinner, L"Blur:"},
        {IDC_SCALE_LABEL, CtrlKind::Static, L"Tiling:"},
        {IDC_SCALE_U_LABEL, CtrlKind::Static, L"U:"},
        {IDC_SCALE_U_EDIT, CtrlKind::Edit, L""},
        {IDC_SCALE_U_SPIN, CtrlKind::Spinner, L""},
        {IDC_SCALE_V_LABEL, CtrlKind::Static, L"V:"},
        {IDC_SCALE_V_EDIT, CtrlKind::Edit, L""},
        {IDC_SCALE_V_SPIN, CtrlKind::Spinner, L""},
        {IDC_OFFSET_LABEL, CtrlKind::Static, L"Offset:"},
        {IDC_OFFSET_U_EDIT, CtrlKind::Edit, L""},
        {IDC_OFFSET_U_SPIN, CtrlKind::Spinner, L""},
        {IDC_OFFSET_V_EDIT, CtrlKind::Edit, L""},
        {IDC_OFFSET_V_SPIN, CtrlKind::Spinner, L""},
        {IDC_ANGLE_U_EDIT, CtrlKind::Edit, L""},
        {IDC_ANGLE_U_SPIN, CtrlKind::Spinner, L""},
        {IDC_ANGLE_V_EDIT, CtrlKind::Edit, L""},
        {IDC_ANGLE_V_SPIN, CtrlKind::Spinner, L""},
        {IDC_ANGLE_W_EDIT, CtrlKind::Edit, L""},
        {IDC_ANGLE_W_SPIN, CtrlKind::Spinner, L"Angle W:"},
        {IDC_TILING_U, CtrlKind::ComboBox, L"Tiling Mode:"},
        {IDC_TILING_V, CtrlKind::ComboBox, L""},
        {IDC_INTERPOLATION, CtrlKind::ComboBox, L"Interpolation:"},
        {IDC_REAL_WORLD, CtrlKind::CheckBox, L"Use Real-World Scale"},
        {IDC_ALPHA_SOURCE, CtrlKind::ComboBox, L"Alpha:"},
        {IDC_MONO_OUTPUT, CtrlKind::ComboBox, L"Mono:"},
        {IDC_RGB_OUTPUT, CtrlKind::ComboBox, L"RGB:"},
        {IDC_CLIP_GROUP, CtrlKind::Group, L"Crop/Place"},
        {IDC_CLIP_ON, CtrlKind::CheckBox, L"On", L"", IDC_CLIP_GROUP},
        {IDC_CLIP_CROP, CtrlKind::RadioButton, L"Crop", L"", IDC_CLIP_GROUP},
        {IDC_CLIP_PLACE, CtrlKind::RadioButton, L"Place", L"", IDC_CLIP_GROUP},
        {IDC_CLIP_U_EDIT, CtrlKind::Edit, L"", L"", IDC_CLIP_GROUP},
        {IDC_CLIP_U_SPIN, CtrlKind::Spinner, L"U:", L"", IDC_CLIP_GROUP},
        {IDC_CLIP_V_EDIT, CtrlKind::Edit, L"", L"", IDC_CLIP_GROUP},
        {IDC_CLIP_V_SPIN, CtrlKind::Spinner, L"V:", L"", IDC_CLIP_GROUP},
        {IDC_CLIP_W_EDIT, CtrlKind::Edit, L"", L"", IDC_CLIP_GROUP},
        {IDC_CLIP_W_SPIN, CtrlKind::Spinner, L"Width:", L"", IDC_CLIP_GROUP},
        {IDC_CLIP_H_EDIT, CtrlKind::Edit, L"", L"", IDC_CLIP_GROUP},
        {IDC_CLIP_H_SPIN, CtrlKind::Spinner, L"Height:", L"", IDC_CLIP_GROUP},
        {IDC_VIEW_IMAGE, CtrlKind::Button, L"View Image", L"", IDC_CLIP_GROUP},
    }};

using P = BitmapTex;
// Upper bound of the blur and gamma ranges, leaving them open-ended in practice.
constexpr float FLOAT_MAX = std::numeric_limits<float>::max();
// Dropped paths of this many characters or more are ignored.
constexpr size_t MAX_DROPPED_PATH = 2048;

// Keeps the clipping rectangle inside the image and the UV generator in step.
class BitmapTexAccessor : public PBAccessor {
public:
    // mBusy guards against re-entry: the SetValue calls below change other parameters of the same
    // block, which come back here, and the guard lets those through unadjusted.
    void Set(PB2Value& v, ReferenceMaker* owner, ParamID id, int, TimeValue t) override {
        auto* tex = dynamic_cast<BitmapTex*>(owner);
        if (!tex || !tex->pblock || mBusy) return;
        IParamBlock2* pb = tex->pblock;
        mBusy = true;
        // Keeps one side of the rectangle: when start + size passes 1, the other one gives way.
        auto fit = [&](ParamID other, float start, float size, bool changeSize) {
            // E.g. U set to 0.7 with width 0.5 gives 1.2 > 1, so width becomes 1 - 0.7 = 0.3;
            // width set to 0.6 with U at 0.5 moves U to 1 - 0.6 = 0.4. The result never goes below
            // 0.
            if (start + size > 1.f) pb->SetValue(other, t, std::max(1.f - (changeSize ? start : size), 0.f));
        };
        switch (id) {
        case P::filename:
            // Cleared before the early return; otherwise every later edit would be ignored.
            mBusy = false;
            tex->requestReload();
            return;
        case P::clippingU:
            fit(P::clippingWidth, v.f, pb->GetFloat(P::clippingWidth, t), true);
            break;
        case P::clippingV:
            fit(P::clippingHeight, v.f, pb->GetFloat(P::clippingHeight, t), true);
            break;
        case P::clippingWidth:
            fit(P::clippingU, pb->GetFloat(P::clippingU, t), v.f, false);
            break;
        case P::clippingHeight:
            fit(P::clippingV, pb->GetFloat(P::clippingV, t), v.f, false);
            break;
        case P::realWorldScale:
            // Only a change flips the scale: setting the same state again must not invert it.
            if ((v.i != 0) != (pb->GetInt(P::realWorldScale, t) != 0)) {
                Point3 s = pb->GetPoint3(P::uvwScale, t);
                // E.g. a tiling of 2 becomes a size of 0.5 and back again; zero stays zero instead
                // of being divided by.
                auto inv = [](float x) { return x == 0.f ? 0.f : 1.f / x; };
                pb->SetValue(P::uvwScale, t, Point3(inv(s.x), inv(s.y), inv(s.z)));
            }
            break;
        default:
            break;
        }
        mBusy = false;
    }
    bool mBusy = false;
};
BitmapTexAccessor accessor;

class BitmapTexDlgProc : public PaintDlgProc {
public:
    INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam,
                    LPARAM lParam) override {
        // A null map, or a block owned by something else, leaves tex null; messages that need it
        // are then skipped, but every message still reaches PaintDlgProc.
        BitmapTex* tex = map ? dynamic_cast<BitmapTex*>(map->GetParamBlock()->GetOwner()) : nullptr;
        switch (msg) {
        case WM_INITDIALOG:
            if (ICustButton* b = GetICustButton(GetDlgItem(hWnd, IDC_LOAD))) {
                // Right-click notification lets command open the file menu on BN_RIGHTCLICK.
                b->SetRightClickNotify(TRUE);
                ReleaseICustButton(b);
            }
            // Only the W angle is offered.
            for (int id : {IDC_ANGLE_U_EDIT, IDC_ANGLE_U_SPIN, IDC_ANGLE_V_EDIT, IDC_ANGLE_V_SPIN})
                ShowWindow(GetDlgItem(hWnd, id), SW_HIDE);
            // Lets the rollout receive WM_DROPFILES.
            DragAcceptFiles(hWnd, TRUE);
            break;
        case WM_COMMAND:
            if (tex) command(*tex, t, hWnd, LOWORD(wParam), HIWORD(wParam));
            break;
        case CC_SPINNER_CHANGE:
            // While a spinner is dragged, the UV generator follows at once.
            if (tex) tex->syncUvGen(t);
            break;
        case WM_DROPFILES:
            if (tex) dropped(*tex, t, reinterpret_cast<HDROP>(wParam));
            break;
        default:
            break;
        }
        return PaintDlgProc::DlgProc(t, map, hWnd, msg, wParam, lParam);
    }

protected:
    // Refreshes the rollout: the info text, then the labels and spinner units that depend on
    // real-world scale, then the crop controls, which are enabled only while clipping is on.
    void paint(TimeValue t, IParamMap2* map, HWND hWnd) override {
        IParamBlock2* pb = map->GetParamBlock();
        auto* tex = dynamic_cast<BitmapTex*>(pb->GetOwner());
        if (tex) SetWindowText(GetDlgItem(hWnd, IDC_INFO), tex->infoText().c_str());
        bool rws = pb->GetInt(P::realWorldScale, t) != 0;
        SetWindowText(GetDlgItem(hWnd, IDC_SCALE_LABEL), rws ? L"Size:" : L"Tiling:");
        SetWindowText(GetDlgItem(hWnd, IDC_SCALE_U_LABEL), rws ? L"Width:" : L"U:");
        SetWindowText(GetDlgItem(hWnd, IDC_SCALE_V_LABEL), rws ? L"Height:" : L"V:");
        // A real-world size and offset are lengths: their spinners show world units.
        for (auto [edit, spin] : {std::pair{IDC_SCALE_U_EDIT, IDC_SCALE_U_SPIN},
                                  {IDC_SCALE_V_EDIT, IDC_SCALE_V_SPIN},
                                  {IDC_OFFSET_U_EDIT, IDC_OFFSET_U_SPIN},
                                  {IDC_OFFSET_V_EDIT, IDC_OFFSET_V_SPIN}})
            if (ISpinnerControl* sp = GetISpinner(GetDlgItem(hWnd, spin))) {
                sp->LinkToEdit(GetDlgItem(hWnd, edit), rws ? EDITTYPE_UNIVERSE : EDITTYPE_FLOAT);
                ReleaseISpinner(sp);
            }
        bool clip = pb->GetInt(P::clippingOn, t) != 0;
        enableControls(hWnd,
                       {IDC_CLIP_CROP, IDC_CLIP_PLACE, IDC_CLIP_U_EDIT, IDC_CLIP_U_SPIN, IDC_CLIP_V_EDIT,
                        IDC_CLIP_V_SPIN, IDC_CLIP_W_EDIT, IDC_CLIP_W_SPIN, IDC_CLIP_H_EDIT, IDC_CLIP_H_SPIN},
                       clip);
    }

private:
    static void command(BitmapTex& tex, TimeValue t, HWND hWnd, int id, int code) {
        switch (id) {
        case IDC_LOAD:
            if (code == BN_RIGHTCLICK)
                fileMenu(tex, hWnd);
            else if (code == BN_CLICKED)
                tex.browseForFile(hWnd);
            break;
        case IDC_RELOAD:
            if (code == BN_CLICKED) tex.requestReload();
            break;
        case IDC_VIEW_IMAGE:
            if (code == BN_CLICKED) tex.viewImage();
            break;
        case IDC_REAL_WORLD:
            // Repaints so that paint relabels the scale controls for the new mode.
            InvalidateRect(hWnd, nullptr, FALSE);
            break;
        default:
            break;
        }
        (void)t;
    }

    static void fileMenu(BitmapTex& tex, HWND hWnd) {
        MSTR path = tex.resolvedPath();
        HMENU menu = CreatePopupMenu();
        AppendMenu(menu, MF_STRING, 1, L"Reveal location in Explorer");
        AppendMenu(menu, MF_STRING, 2, L"Open");
        // TPM_RETURNCMD makes the call return the chosen item's ID, or 0 when dismissed. The menu
        // is destroyed before acting, and nothing happens when the path does not resolve.
        BOOL choice = TrackPopupMenu(menu, TPM_RETURNCMD, 0, 0, 0, hWnd, nullptr);
        DestroyMenu(menu);
        if (path.empty()) return;
        if (choice == 1) {
            // The /select switch opens the folder with the file highlighted.
            MSTR args = L"/select,\"" + path + L"\"";
            ShellExecute(hWnd, L"open", L"explorer.exe", args.c_str(), nullptr, SW_SHOWNORMAL);
        } else if (choice == 2) {
            ShellExecute(hWnd, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
        }
    }

    static void dropped(BitmapTex& tex, TimeValue t, HDROP drop) {
        if (!drop) return;
        // The 0xFFFFFFFF index asks for the number of dropped files; only the first file is used.
        if (DragQueryFile(drop, 0xFFFFFFFF, nullptr, 0) > 0) {
            // The length excludes the terminator; the buffer has one element more than the limit.
            UINT len = DragQueryFile(drop, 0, nullptr, 0);
            if (len > 0 && len < MAX_DROPPED_PATH) {
                std::vector<MCHAR> buf(MAX_DROPPED_PATH + 1, 0);
                DragQueryFile(drop, 0, buf.data(), UINT(buf.size()));
                // Setting filename goes through the accessor, which requests a reload.
                tex.pblock->SetValue(P::filename, t, buf.data());
            }
        }
        // Reached on every path so that the drop handle is always released.
        DragFinish(drop);
    }
};
BitmapTexDlgProc dlgProc;

// Binds each ParamId to its control and range. Every parameter with .accessor sends its edits
// through BitmapTexAccessor. P_VERSION stores PB_VERSION, which BitmapTexPostLoad reads back.
ParamBlockDesc2 bitmapTexPb(
    {0, "BitmapTex", "BitmapTex", &BitmapTexTraits::descriptor(), P_AUTO_CONSTRUCT | P_AUTO_UI | P_VERSION,
     P::PB_VERSION, 0},
    {{0, &rolloutTemplate, L"Quenra Bitmap", 0, 0, &dlgProc}},
    {
        PFilename(P::filename, "filename").editbox(IDC_FILENAME).accessor(&accessor),
        PRefTarg(P::output, "output").flag(P_SUBANIM),
        PInt(P::uvwChannel, "uvwChannel")
            .def(1)
            .range(0, 99)
            .spinner(EDITTYPE_INT, IDC_CHANNEL_EDIT, IDC_CHANNEL_SPIN)
            .accessor(&accessor),
        PInt(P::enviroMapping, "enviroMapping")
            .def(0)
            .range(0, 1)
            .combo(IDC_ENVIRO, {"Spherical", "Screen"})
            .accessor(&accessor),
        PFloat(P::filteringBlur, "filteringBlur")
            .def(1.f)
            .range(0.f, FLOAT_MAX)
            .spinner(EDITTYPE_FLOAT, IDC_BLUR_EDIT, IDC_BLUR_SPIN)
            .accessor(&accessor),
        PPoint3(P::uvwScale, "uvwScale")
            .def(Point3(1.f, 1.f, 1.f))
            .spinner(EDITTYPE_FLOAT, IDC_SCALE_U_EDIT, IDC_SCALE_U_SPIN)
            .control(TYPE_SPINNER, {IDC_SCALE_U_EDIT, IDC_SCALE_U_SPIN, IDC_SCALE_V_EDIT, IDC_SCALE_V_SPIN})
            .accessor(&accessor),
        PPoint3(P::uvwOffset, "uvwOffset")
            .def(Point3(0.f, 0.f, 0.f))
            .spinner(EDITTYPE_FLOAT, IDC_OFFSET_U_EDIT, IDC_OFFSET_U_SPIN)
            .control(TYPE_SPINNER,
                     {IDC_OFFSET_U_EDIT, IDC_OFFSET_U_SPIN, IDC_OFFSET_V_EDIT, IDC_OFFSET_V_SPIN})
            .accessor(&accessor),
        PPoint3(P::uvwAngle, "uvwAngle")
            .def(Point3(0.f, 0.f, 0.f))
            .spinner(EDITTYPE_FLOAT, IDC_ANGLE_U_EDIT, IDC_ANGLE_U_SPIN)
            .control(TYPE_SPINNER, {IDC_ANGLE_U_EDIT, IDC_ANGLE_U_SPIN, IDC_ANGLE_V_EDIT, IDC_ANGLE_V_SPIN,
                                    IDC_ANGLE_W_EDIT, IDC_ANGLE_W_SPIN})
            .accessor(&accessor),
        PInt(P::tilingU, "tilingU")
            .def(1)
            .range(0, 2)
            .combo(IDC_TILING_U, {"No Tiling", "Repeat Tiling", "Mirrored Tiling"})
            .accessor(&accessor),
        PInt(P::tilingV, "tilingV")
            .def(1)
            .range(0, 2)
            .combo(IDC_TILING_V, {"No Tiling", "Repeat Tiling", "Mirrored Tiling"})
            .accessor(&accessor),
        PInt(P::interpolation, "interpolation")
            .def(0)
            .range(0, 2)
            .combo(IDC_INTERPOLATION,
                   {"Bilinear (faster)", "Bicubic (smoother)", "Nearest Neighbour (low quality, fastest)"})
            .accessor(&accessor),
        PBool(P::realWorldScale, "realWorldScale").def(false).checkbox(IDC_REAL_WORLD).accessor(&accessor),
        PInt(P::alphaSource, "alphaSource")
            .def(P::ALPHA_OPAQUE)
            .range(0, 2)
            .combo(IDC_ALPHA_SOURCE, {"Image Alpha", "RGB Intensity", "None (Opaque)"}),
        PInt(P::monoChannelOutput, "monoChannelOutput")
            .def(0)
            .range(0, 1)
            .combo(IDC_MONO_OUTPUT, {"RGB Intensity", "Image Alpha"}),
        PInt(P::rgbChannelOutput, "rgbChannelOutput")
            .def(0)
            .range(0, 1)
            .combo(IDC_RGB_OUTPUT, {"RGB", "Image Alpha as gray"}),
        PFloat(P::clippingU, "clippingU")
            .def(0.f)
            .range(0.f, 1.f)
            .spinner(EDITTYPE_FLOAT, IDC_CLIP_U_EDIT, IDC_CLIP_U_SPIN, 0.001f)
            .accessor(&accessor),
        PFloat(P::clippingV, "clippingV")
            .def(0.f)
            .range(0.f, 1.f)
            .spinner(EDITTYPE_FLOAT, IDC_CLIP_V_EDIT, IDC_CLIP_V_SPIN, 0.001f)
            .accessor(&accessor),
        PFloat(P::clippingWidth, "clippingWidth")
            .def(1.f)
            .range(0.f, 1.f)
            .spinner(EDITTYPE_FLOAT, IDC_CLIP_W_EDIT, IDC_CLIP_W_SPIN, 0.001f)
            .accessor(&accessor),
        PFloat(P::clippingHeight, "clippingHeight")
            .def(1.f)
            .range(0.f, 1.f)
            .spinner(EDITTYPE_FLOAT, IDC_CLIP_H_EDIT, IDC_CLIP_H_SPIN, 0.001f)
            .accessor(&accessor),
        PBool(P::clippingOn, "clippingOn").def(false).checkbox(IDC_CLIP_ON),
        PInt(P::clippingMode, "clippingMode")
            .def(0)
            .range(0, 1)
            .radio({IDC_CLIP_CROP, IDC_CLIP_PLACE}, {0, 1}),
        PFloat(P::gamma, "gamma").def(TextureShader::Config::GAMMA_AUTOMATIC).range(0.f, FLOAT_MAX),
    });

// The core instance of preview bakes: made on first use, kept for the life of the process.
ICore& previewCore() {
    // Function-local static: created on the first preview and never destroyed.
    static ICore* core = ICore::createInstance();
    return *core;
}

// NaN and infinities become 0 before the 16-bit conversion; e.g. 1.5 becomes 1 and -0.2 becomes 0.
float clamp01(float v) { return std::isfinite(v) ? std::clamp(v, 0.f, 1.f) : 0.f; }

} // namespace

// Runs once after the scene has loaded: it replaces the output object of blocks in the listed
// version ranges and brings the UV generator in step. It then deletes itself, since Load allocates
// it for this single call.
class BitmapTexPostLoad : public PostLoadCallback {
public:
    explicit BitmapTexPostLoad(BitmapTex* tex) : mTex(tex) {}
    void proc(ILoad*) override {
        if (IParamBlock2* pb = mTex->pblock) {
            auto* info =
                dynamic_cast<IParamBlock2PostLoadInfo*>(pb->GetInterface(IPARAMBLOCK2POSTLOADINFO_ID));
            // A block with no post-load info counts as current and keeps its output.
            int version = info ? int(info->GetVersion()) : P::PB_VERSION;
            // Blocks of these versions hold an output object of an incompatible kind.
            if (version < 47346 || version >= 47448) pb->SetValue(P::output, 0, NewDefaultStdTexoutGen());
            mTex->syncUvGen(0);
        }
        delete this;
    }

private:
    BitmapTex* mTex;
};

// Reference 1 holds the UV generator (see getOtherReference); the generator and output object are
// set up before syncUvGen copies the defaults across.
BitmapTex::BitmapTex() {
    ReplaceReference(1, NewDefaultStdUVGen());
    if (pblock) pblock->SetValue(output, 0, NewDefaultStdTexoutGen());
    syncUvGen(0);
}

// The image window's rectangle is the map's crop/place rectangle (the V parameter counts from the top,
// as the window does).
class BitmapTexCrop : public CropCallback {
public:
    // Gives the crop window the current rectangle and writes the window's choice back, all at time
    // 0.
    explicit BitmapTexCrop(BitmapTex& tex) : mTex(tex) {}
    float GetInitU() override { return value(P::clippingU); }
    float GetInitV() override { return value(P::clippingV); }
    float GetInitW() override { return value(P::clippingWidth); }
    float GetInitH() override { return value(P::clippingHeight); }
    // Mode 1 of clippingMode is Place.
    BOOL GetInitMode() override { return mTex.pblock->GetInt(P::clippingMode, 0) == 1; }
    void SetValues(float u, float v, float w, float h, BOOL placeMode) override {
        IParamBlock2* pb = mTex.pblock;
        // Sizes first: the accessor then never moves a corner to fit an old size.
        pb->SetValue(P::clippingWidth, 0, w);
        pb->SetValue(P::clippingHeight, 0, h);
        pb->SetValue(P::clippingU, 0, u);
        pb->SetValue(P::clippingV, 0, v);
        pb->SetValue(P::clippingMode, 0, placeMode ? 1 : 0);
    }
    void OnClose() override {}

private:
    float value(ParamID id) { return mTex.pblock->GetFloat(id, 0); }
    BitmapTex& mTex;
};

// Releases the crop window's bitmap and stops image change notifications to this map.
BitmapTex::~BitmapTex() {
    if (mView) mView->DeleteThis();
    if (mImage) mImage.removeObserver(this);
}

// Bakes the full-resolution image without its crop, so the window shows the whole image to pick a
// rectangle from. Each call replaces the previous window bitmap, and the crop callback is made
// once and reused.
void BitmapTex::viewImage() {
    Interval valid = FOREVER;
    Bitmap* bmp = createMaxBitmap(0, valid, 0, true);
    if (!bmp) return;
    if (mView) mView->DeleteThis();
    mView = bmp;
    if (!mCrop) mCrop = std::make_unique<BitmapTexCrop>(*this);
    bmp->Display(L"Crop/Place", mCrop.get());
}

// Only index 1, the UV generator, is handled here; a target of another type stores null.
RefTargetHandle BitmapTex::getOtherReference(int i) { return i == 1 ? mUvGen : nullptr; }

void BitmapTex::setOtherReference(int i, RefTargetHandle target) {
    if (i == 1) mUvGen = dynamic_cast<StdUVGen*>(target);
}

// Every block change mirrors into the UV generator at the host's current time; all messages return
// success.
RefResult BitmapTex::NotifyRefChanged(const Interval&, RefTargetHandle hTarget, PartID&, RefMessage message) {
    if (hTarget == pblock && message == REFMSG_CHANGE) syncUvGen(GetCOREInterface()->GetTime());
    return REF_SUCCEED;
}

// Only marks the image stale and notifies dependents; the load itself happens in the next Update.
void BitmapTex::requestReload() {
    mReload = true;
    NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

// Same path as the Reload button.
void BitmapTex::onImageTextureChanged() { requestReload(); }

// Returns 0 while no image is loaded. An explicit gamma wins; automatic gamma gives 1 for images
// linear by default and 2.2 otherwise.
float BitmapTex::imageGamma() {
    if (!mLoaded) return 0.f;
    float g = mShader.getConfig().gamma;
    if (g != TextureShader::Config::GAMMA_AUTOMATIC) return g;
    auto data = mImage.getData();
    return data && data->isLinearByDefault() ? 1.f : 2.2f;
}

// Empty when there is no block, no name, or the asset does not resolve.
MSTR BitmapTex::resolvedPath() {
    const MCHAR* name = pblock ? pblock->GetStr(filename, 0) : nullptr;
    if (!name || !*name) return MSTR();
    AM::AssetUser asset = AM::IAssetManager::GetInstance()->GetAsset(name, AM::kBitmapAsset);
    return asset.IsNull() ? MSTR() : IFileResolutionManager::GetInstance()->GetFullFilePath(asset);
}

void BitmapTex::browseForFile(HWND owner) {
    // Cleared first so that Update opens the dialog at most once for a new map, even when it is
    // cancelled or quiet mode skips it.
    mNewMap = false;
    if (GetCOREInterface()->GetQuietMode()) return;
    BitmapInfo bi;
    MSTR current = resolvedPath();
    if (!current.empty()) bi.SetName(current.c_str());
    // The dialog starts with the current custom gamma, and its choice is written back; no custom
    // gamma means automatic.
    float g = pblock->GetFloat(gamma, 0);
    if (g != TextureShader::Config::GAMMA_AUTOMATIC) {
        bi.SetCustomFlag(BMM_CUSTOM_GAMMA);
        bi.SetCustomGamma(g);
    }
    // Cancelling leaves filename and gamma unchanged.
    if (!TheManager->SelectFileInput(&bi, owner, nullptr)) return;
    bool custom = (bi.GetCustomFlags() & BMM_CUSTOM_GAMMA) != 0;
    pblock->SetValue(gamma, 0, custom ? bi.GetCustomGamma() : TextureShader::Config::GAMMA_AUTOMATIC);
    AM::AssetUser asset = AM::IAssetManager::GetInstance()->GetAsset(bi.Name(), AM::kBitmapAsset);
    // Setting filename reaches the accessor, which requests a reload.
    pblock->SetValue(filename, 0, asset.GetFileName().c_str());
}

// Copies the block into the host's UV generator, which the viewport and GetUVTransform use.
// Real-world sizes are stored as the inverse of tiling, e.g. width 2 gives a U scale of 0.5.
// Tiling mode 0 clears both wrap and mirror.
void BitmapTex::syncUvGen(TimeValue t) {
    if (!mUvGen || !pblock) return;
    bool rws = pblock->GetInt(realWorldScale, t) != 0;
    Point3 off = pblock->GetPoint3(uvwOffset, t);
    Point3 ang = pblock->GetPoint3(uvwAngle, t);
    Point3 scl = pblock->GetPoint3(uvwScale, t);
    auto inv = [](float x) { return x == 0.f ? 0.f : 1.f / x; };
    mUvGen->SetUOffs(off.x, t);
    mUvGen->SetVOffs(off.y, t);
    mUvGen->SetUAng(ang.x, t);
    mUvGen->SetVAng(ang.y, t);
    mUvGen->SetWAng(ang.z, t);
    mUvGen->SetUScl(rws ? inv(scl.x) : scl.x, t);
    mUvGen->SetVScl(rws ? inv(scl.y) : scl.y, t);
    int tu = pblock->GetInt(tilingU, t), tv = pblock->GetInt(tilingV, t);
    mUvGen->SetFlag(U_WRAP, tu == 1);
    mUvGen->SetFlag(U_MIRROR, tu == 2);
    mUvGen->SetFlag(V_WRAP, tv == 1);
    mUvGen->SetFlag(V_MIRROR, tv == 2);
    mUvGen->SetBlur(pblock->GetFloat(filteringBlur, t), t);
    mUvGen->SetMapChannel(pblock->GetInt(uvwChannel, t));
    mUvGen->SetUseRealWorldScale(rws);
}

TextureShader::Config BitmapTex::buildConfig(TimeValue t) {
    TextureShader::Config c;
    bool rws = pblock->GetInt(realWorldScale, t) != 0;
    Dir centre = rws ? Dir::ZERO : Dir(0.5f, 0.5f, 0.f);
    Point3 off = pblock->GetPoint3(uvwOffset, t);
    Point3 scl = pblock->GetPoint3(uvwScale, t);
    if (rws) {
        auto inv = [](float x) { return x == 0.f ? 0.f : 1.f / x; };
        scl = Point3(inv(scl.x), inv(scl.y), inv(scl.z));
    }
    float angle = pblock->GetPoint3(uvwAngle, t).z;
    // The UV transform moves the point by -(offset + centre), rotates by -angle about Z, scales,
    // then moves back by centre. Tiling and rotation therefore pivot on (0.5, 0.5) in plain mode
    // and on the origin in real-world mode. E.g. with scale 2 and no offset, u = 0.75 goes to
    // 0.25, then 0.5, then 1.0.
    AffineTm toCentre = AffineTm::translate(-(Dir(off.x, off.y, off.z) + centre));
    AffineTm rotate(Matrix33::rotation(Dir::UNIT_Z, -angle), Dir::ZERO);
    AffineTm scale(Matrix33::scale(scl.x, scl.y, scl.z), Dir::ZERO);
    AffineTm tm = AffineTm::translate(centre) * scale * rotate * toCentre;
    int tu = pblock->GetInt(tilingU, t), tv = pblock->GetInt(tilingV, t);
    // A mirrored axis spans the image and its mirror image within one repeat.
    for (int row : {0, 1}) {
        if ((row == 0 ? tu : tv) != TextureShader::TILING_MIRROR) continue;
        for (int k = 0; k < 3; ++k)
            tm.linear.m[row][k] *= 2.f;
        (row == 0 ? tm.translation.x : tm.translation.y) *= 2.f;
    }
    c.uvwTransform = tm;
    c.channel = pblock->GetInt(uvwChannel, t);
    c.environmentMapping = pblock->GetInt(enviroMapping, t);
    c.interpolation = pblock->GetInt(interpolation, t);
    c.tilingU = tu;
    c.tilingV = tv;
    c.blur = pblock->GetFloat(filteringBlur, t);
    c.blurOffset = BLUR_OFFSET;
    c.bumpAxisAngle = BUMP_AXIS_ANGLE;
    c.image = mImage;
    c.gamma = pblock->GetFloat(gamma, t);
    if (pblock->GetInt(clippingOn, t)) {
        float u = pblock->GetFloat(clippingU, t), v = pblock->GetFloat(clippingV, t);
        float w = pblock->GetFloat(clippingWidth, t), h = pblock->GetFloat(clippingHeight, t);
        c.clipMode =
            pblock->GetInt(clippingMode, t) == 1 ? TextureShader::CLIP_PLACE : TextureShader::CLIP_CROP;
        // E.g. u = 0.8 with w = 0.5 stops at 1, and v = 0.1 with h = 0.3 gives V from 0.6 to 0.9
        // counted from the bottom.
        c.clipU0 = u;
        c.clipU1 = std::min(u + w, 1.f);
        // The V parameters count from the top of the image.
        c.clipV0 = std::max(1.f - v - h, 0.f);
        c.clipV1 = 1.f - v;
    }
    return c;
}

// Runs on each host update: it refreshes the render flags, performs a pending reload, configures
// the shader and tells the rollout to repaint.
void BitmapTex::Update(TimeValue t, Interval& valid) {
    // A new map in a context that displays textures opens the file browser; browseForFile clears
    // mNewMap, so this happens once.
    if (mNewMap && mDisplay) browseForFile(GetCOREInterface()->GetMAXHWnd());
    mRender.output = dynamic_cast<StdTexoutGen*>(pblock->GetReferenceTarget(output, t));
    mRender.alphaSource = pblock->GetInt(alphaSource, t);
    mRender.monoOutput = pblock->GetInt(monoChannelOutput, t);
    mRender.rgbOutput = pblock->GetInt(rgbChannelOutput, t);
    // The block's validity narrows valid; the output's narrows it further when an image is loaded.
    valid &= Validity(t);
    // The old image stops notifying this map and is dropped before the new one is looked up;
    // mLoaded stays false unless the new one is valid.
    if (mReload) {
        if (mImage) mImage.removeObserver(this);
        mLoaded = false;
        mReload = false;
        mImage = ImageTextureHandle();
        const MCHAR* name = pblock->GetStr(filename, t);
        MSTR given = name ? name : L"";
        AM::AssetUser asset = AM::IAssetManager::GetInstance()->GetAsset(given, AM::kBitmapAsset);
        // No name, or a name that gives the null asset, loads nothing.
        if (given.empty() || asset.GetId() == AM::kNullAssetId) {
            mInfo = L"No file selected";
        } else {
            MSTR full = IFileResolutionManager::GetInstance()->GetFullFilePath(asset);
            // An unresolved name is handed on as given, so that the reason names what was asked for.
            String path(ToUTF8(full.empty() ? given : full));
            mImage = TextureShader::getImageTexture(path);
            // The observer is registered whether or not the image turned out valid.
            mImage.addObserver(this);
            if (mImage.isValid()) {
                MSTR fullPath = FromUTF8(mImage.getPath().str());
                mFilePart =
                    std::filesystem::path(static_cast<const std::wstring&>(fullPath)).filename().wstring();
                mInfo = L"Loaded: " + mFilePart + L"\r\n";
                // The full path is shown only when it differs from the name stored in the block.
                if (fullPath != given) mInfo += L"Full path: \r\n" + fullPath;
                Pixel res = mImage.getResolution();
                mInfo += L"Resolution: " + std::to_wstring(res.x) + L" * " + std::to_wstring(res.y);
                mLoaded = true;
            } else {
                mInfo = L"Could not load texture file: " + given + L"\r\nReason: " +
                        FromUTF8(mImage.getErrorMessage().str());
            }
        }
    }
    if (mLoaded) {
        // The shader is configured only for a loaded image; otherwise the Eval methods return
        // their empty results.
        mShader.configure(buildConfig(t));
        if (mRender.output) mRender.output->Update(t, valid);
    }
    // An output at its defaults changes nothing: render threads skip the call.
    StdTexoutGen* out = mRender.output;
    mRender.filtered =
        out && !(out->GetOutAmt(t) == 1.f && out->GetRGBAmt(t) == 1.f && out->GetRGBOff(t) == 0.f &&
                 !out->GetInvert() && !out->GetClamp() && !out->GetAlphaFromRGB());
    // EvalColor's inline case: outputColor's rules that only keep or replace the alpha lane.
    bool opaque = mRender.alphaSource == ALPHA_OPAQUE;
    // True only when outputColor would at most set the alpha to 1: no output filter, no
    // alpha-as-gray RGB, no intensity alpha, and a shader that offers the repeat lookup.
    mRender.masked = mLoaded && !mRender.filtered && mRender.rgbOutput != 1 &&
                     mRender.alphaSource != ALPHA_RGB_INTENSITY && mShader.hasRepeatLookup();
    // When alpha is opaque, keep clears the alpha lane and set writes the bit pattern of 1.0 into
    // it; otherwise keep passes every lane and set adds nothing, leaving the image alpha.
    mRender.keep = detail::Int4{-1, -1, -1, opaque ? 0 : -1};
    mRender.set = detail::Int4{0, 0, 0, opaque ? std::bit_cast<int>(1.f) : 0};
    // Repaints the rollout so that the info text from a reload appears.
    pblock->GetDesc()->InvalidateUI();
}

// Render threads come here for every lookup: the renderer's case stays inline.
inline bool BitmapTex::shaderColor(ShadeContext& sc, Rgba& color) {
    // The renderer's own context evaluates in the core; any other context goes through
    // hostShaderColor.
    if (IShadeContext* core = coreContextOfBase(sc)) {
        bool outside = false;
        color = mShader.eval(*core, sc.filterMaps != 0, outside);
        return !outside;
    }
    return hostShaderColor(sc, color);
}

// Works out UVW and its derivative from a host context, then evaluates the shader at that point;
// false means the point fell outside the image.
bool BitmapTex::hostShaderColor(ShadeContext& sc, Rgba& color) {
    bool outside = false;
    const TextureShader::Config& c = mShader.getConfig();
    Point3 uvw, duvw;
    // A context with no node that is neither a UvwContext nor the material editor is treated as an
    // environment lookup.
    if (!sc.Node() && !dynamic_cast<UvwContext*>(&sc) && !sc.InMtlEditor()) {
        switch (c.environmentMapping) {
        case TextureShader::ENVIRONMENT_SCREEN: {
            Point2 uv, duv;
            sc.ScreenUV(uv, duv);
            uvw = Point3(uv.x, uv.y, 0.f);
            duvw = Point3(duv.x, duv.y, 0.f);
            break;
        }
        case TextureShader::ENVIRONMENT_SPHERICAL: {
            // The view direction in world space, normalised unless its length is zero; z is
            // clamped before asin.
            Point3 d = sc.VectorTo(sc.V(), REF_WORLD);
            float len = Length(d);
            if (len > 0.f) d = d / len;
            float z = std::clamp(d.z, -1.f, 1.f);
            // u comes from the direction's azimuth and v from its elevation; e.g. (0, -1, 0) gives
            // u = 0.5, v = 0.5, and straight up (z = 1) gives v = 1.
            uvw = Point3(std::atan2(d.x, -d.y) / (2.f * PI) + 0.5f, std::asin(z) / PI + 0.5f, 0.f);
            // The footprint grows toward the poles: its divisor (1 - z*z + 0.1)*PI falls from
            // 1.1*PI at the horizon to 0.1*PI straight up, eleven times smaller.
            float dd = std::fabs(sc.RayConeAngle() + sc.Curve()) / ((1.f - z * z + 0.1f) * PI);
            duvw = Point3(dd, dd, dd);
            break;
        }
        default:
            QUENRA_FAIL();
        }
    } else {
        // Surface lookups read the configured map channel.
        uvw = sc.UVW(c.channel);
        duvw = sc.DUVW(c.channel);
    }
    // Without map filtering the derivative is zero, so the lookup gets no footprint.
    if (!sc.filterMaps) duvw = Point3();
    color = mShader.eval(Pos(uvw.x, uvw.y, uvw.z), Dir(duvw.x, duvw.y, duvw.z), outside);
    return !outside;
}

namespace {

// A context's cache, bound statically when the context is exactly the renderer's (EXACT): render
// threads then pay no virtual dispatch for a cache that context does not keep.
template <bool EXACT>
BOOL getCache(ShadeContext& sc, Texmap* map, AColor& c) {
    // The qualified call names MaxShadeContext's own function, so no virtual dispatch takes place.
    if constexpr (EXACT)
        return static_cast<MaxShadeContext&>(sc).MaxShadeContext::GetCache(map, c);
    else
        return sc.GetCache(map, c);
}

template <bool EXACT>
void putCache(ShadeContext& sc, Texmap* map, const AColor& c) {
    if constexpr (EXACT)
        static_cast<MaxShadeContext&>(sc).MaxShadeContext::PutCache(map, c);
    else
        sc.PutCache(map, c);
}

// The colour of four lanes, built so that it leaves in the two registers it is returned in without a
// trip through memory.
inline AColor toAColor(Rgba4 v) {
    // Uses compiler vector extensions: lanes 0-1 and 2-3 fill the first and second halves of the
    // AColor's bytes.
    typedef float Float2 __attribute__((vector_size(8)));
    Float2 low = __builtin_shufflevector(v, v, 0, 1), high = __builtin_shufflevector(v, v, 2, 3);
    AColor c;
    std::memcpy(static_cast<void*>(&c), &low, sizeof low);
    std::memcpy(reinterpret_cast<char*>(&c) + sizeof low, &high, sizeof high);
    return c;
}

} // namespace

// Order matters: the output filter runs first, then either the alpha is copied to RGB, or the
// alpha is replaced by the RGB average or by 1; image alpha leaves it as it is. E.g. (0.2, 0.4,
// 0.6, 0.5) with intensity alpha gives a = 0.4.
inline AColor BitmapTex::outputColor(const Rgba& c) const {
    AColor result(c.r, c.g, c.b, c.a);
    if (mRender.filtered) result = mRender.output->Filter(result);
    if (mRender.rgbOutput == 1)
        result.r = result.g = result.b = result.a;
    else if (mRender.alphaSource == ALPHA_RGB_INTENSITY)
        result.a = (result.r + result.g + result.b) / 3.f;
    else if (mRender.alphaSource == ALPHA_OPAQUE)
        result.a = 1.f;
    return result;
}

// EXACT is true when sc's dynamic type is exactly MaxShadeContext, so the core context lookup and
// cache are bound statically. A point outside the image gives transparent black.
template <bool EXACT>
AColor BitmapTex::evalColor(ShadeContext& sc) {
    AColor result;
    if (getCache<EXACT>(sc, this, result)) return result;
    Rgba c;
    bool inside;
    if constexpr (EXACT) {
        if (IShadeContext* core = static_cast<MaxShadeContext&>(sc).getCoreContext()) {
            bool outside = false;
            c = mShader.eval(*core, sc.filterMaps != 0, outside);
            inside = !outside;
        } else {
            inside = hostShaderColor(sc, c);
        }
    } else {
        inside = shaderColor(sc, c);
    }
    result = inside ? outputColor(c) : AColor(0.f, 0.f, 0.f, 0.f);
    putCache<EXACT>(sc, this, result);
    return result;
}

AColor BitmapTex::EvalColor(ShadeContext& sc) {
    // The renderer's lookup without filtering of a repeating bilinear image with the output at its
    // defaults, the one render threads make most, is the whole of this function: nothing is called
    // but the context's UVW. (Type information compared by address: were it not unique, only this
    // shortcut would be missed.)
    if (mRender.masked && &typeid(sc) == &typeid(MaxShadeContext) && !sc.filterMaps) {
        if (IShadeContext* core = static_cast<MaxShadeContext&>(sc).getCoreContext()) {
            AColor cached;
            if (getCache<true>(sc, this, cached)) return cached;
            Rgba4 c;
            if (mShader.evalRepeat(core->getUvw(mShader.getConfig().channel), c)) {
                // The bit masks give what outputColor would: the image alpha passes unchanged, or
                // the alpha lane becomes 1.0.
                AColor result = toAColor(Rgba4((detail::Int4(c) & mRender.keep) | mRender.set));
                putCache<true>(sc, this, result);
                return result;
            }
        }
    }
    return evalColorAny(sc);
}

AColor BitmapTex::evalColorAny(ShadeContext& sc) {
    // Unloaded: transparent black, without touching the cache.
    if (!mLoaded) return AColor(0.f, 0.f, 0.f, 0.f);
    return typeid(sc) == typeid(MaxShadeContext) ? evalColor<true>(sc) : evalColor<false>(sc);
}

float BitmapTex::EvalMono(ShadeContext& sc) {
    if (!mLoaded) return 0.f;
    float result = 0.f;
    if (sc.GetCache(this, result)) return result;
    Rgba c;
    if (shaderColor(sc, c)) {
        // monoOutput 1 selects the alpha, otherwise the RGB average; alphaSource and rgbOutput
        // play no part here. A point outside the image caches 0.
        result = mRender.monoOutput == 1 ? c.a : (c.r + c.g + c.b) / 3.f;
        if (mRender.filtered) result = mRender.output->Filter(result);
    }
    sc.PutCache(this, result);
    return result;
}

Point3 BitmapTex::EvalNormalPerturb(ShadeContext& sc) {
    if (!mLoaded) return Point3();
    Point3 result;
    if (sc.GetCache(this, result)) return result;
    // Only the renderer's context gets a bump: the shader's world-space direction is brought into
    // the context's space and filtered by the output. Other contexts get the output's filter of a
    // zero vector, or zero when there is no output.
    if (IShadeContext* core = coreContextOfBase(sc)) {
        bool outside = false;
        Dir d = mShader.evalBumpMap(*core, outside);
        if (!outside) {
            result = sc.VectorFrom(Point3(d.x, d.y, d.z), REF_WORLD);
            if (mRender.output) result = mRender.output->Filter(result);
        }
    } else if (mRender.output) {
        result = mRender.output->Filter(Point3());
    }
    sc.PutCache(this, result);
    return result;
}

// Bakes the shader into a new host bitmap that the caller owns. Update runs first, so a pending
// reload happens here. A size below 1 means the image's own resolution; otherwise the result is a
// square of size by size.
Bitmap* BitmapTex::createMaxBitmap(TimeValue t, Interval& valid, int size, bool ignoreCropPlace) {
    ICore& core = previewCore();
    Update(t, valid);
    if (!mLoaded) return nullptr;
    TextureShader::Config kept = mShader.getConfig();
    // With ignoreCropPlace the shader is briefly configured without clipping and restored
    // afterwards, including before failing when the bitmap cannot be made.
    if (ignoreCropPlace && kept.clipMode != TextureShader::CLIP_NONE) {
        TextureShader::Config plain = kept;
        plain.clipMode = TextureShader::CLIP_NONE;
        mShader.configure(plain);
    }
    Pixel res = mImage.getResolution();
    int width = size < 1 ? res.x : size, height = size < 1 ? res.y : size;
    BitmapInfo bi;
    bi.SetName(_M("QuenraBitmapTemp"));
    bi.SetType(BMM_TRUE_32);
    bi.SetWidth(width);
    bi.SetHeight(height);
    bi.SetFlags(MAP_HAS_ALPHA);
    bi.SetCustomFlag(BMM_CUSTOM_GAMMA);
    bi.SetCustomGamma(1.f); // the shader's colours are linear
    Bitmap* bmp = TheManager->Create(&bi);
    if (!bmp) {
        mShader.configure(kept);
        QUENRA_FAIL();
    }
    const TextureShader& shader = mShader;
    // Rows are split across the preview core's threads; each range has its own line buffer and
    // reads the shader through a const reference.
    core.parallelFor(0, size_t(height), 10, [&](size_t first, size_t last) {
        std::vector<BMM_Color_64> line(static_cast<size_t>(width));
        for (size_t y = first; y < last; ++y) {
            // Samples at pixel centres: with width 4, x = 0 samples u = 0.125.
            float v = (float(y) + 0.5f) / float(height);
            for (int x = 0; x < width; ++x) {
                bool outside = false;
                Rgba c = shader.eval(Pos((float(x) + 0.5f) / float(width), v, 0.f), Dir::ZERO, outside, true);
                // Colours are clamped to [0, 1] and scaled to 16 bits; alpha is always full.
                line[size_t(x)] = {WORD(clamp01(c.r) * 65535.f), WORD(clamp01(c.g) * 65535.f),
                                   WORD(clamp01(c.b) * 65535.f), 65535};
            }
            // Row y goes to height - 1 - y, so v near 0 ends up in the bottom row of the bitmap.
            bmp->PutPixels(0, height - 1 - int(y), width, line.data());
        }
    });
    if (ignoreCropPlace) mShader.configure(kept);
    return bmp;
}

Bitmap* BitmapTex::GetVPDisplayDIB(TimeValue t, TexHandleMaker& thmaker, Interval& valid, BOOL, int, int) {
    // The viewport bitmap is at least 1024 square and keeps the crop; the temporary bitmap is
    // freed once it has been converted.
    Bitmap* bmp = createMaxBitmap(t, valid, std::max(thmaker.Size(), 1024), false);
    if (!bmp) return nullptr;
    Bitmap* image = thmaker.BitmapToDIB(bmp, mUvGen ? mUvGen->SymFlags() : 0, 0, FALSE, FALSE);
    bmp->DeleteThis();
    return image;
}

BOOL BitmapTex::SupportTexDisplay() {
    // Records that the map is shown in a viewport; Update uses this to open the file browser for a
    // new map.
    mDisplay = true;
    return TRUE;
}

// These forward to the UV generator and fall back to Texmap's defaults when there is none.
UVGen* BitmapTex::GetTheUVGen() { return mUvGen; }
void BitmapTex::GetUVTransform(Matrix3& uvtrans) {
    if (mUvGen)
        mUvGen->GetUVTransform(uvtrans);
    else
        Texmap::GetUVTransform(uvtrans);
}
int BitmapTex::GetTextureTiling() { return mUvGen ? mUvGen->GetTextureTiling() : Texmap::GetTextureTiling(); }
int BitmapTex::GetUVWSource() { return mUvGen ? mUvGen->GetUVWSource() : Texmap::GetUVWSource(); }
int BitmapTex::GetMapChannel() { return mUvGen ? mUvGen->GetMapChannel() : Texmap::GetMapChannel(); }

namespace {

// Hands the map's file to an enumeration that may retarget it.
class FilenameAccessor : public AM::IAssetAccessor {
public:
    // Reads and writes the filename at time 0; a new asset goes through the accessor and so
    // requests a reload.
    explicit FilenameAccessor(BitmapTex& tex) : mTex(tex) {}
    AM::AssetType GetAssetType() const override { return AM::kBitmapAsset; }
    AM::AssetUser GetAsset() const override {
        const MCHAR* name = mTex.pblock->GetStr(BitmapTex::filename, 0);
        return AM::IAssetManager::GetInstance()->GetAsset(name ? name : L"", AM::kBitmapAsset);
    }
    bool SetAsset(const AM::AssetUser& asset) override {
        mTex.pblock->SetValue(BitmapTex::filename, 0, asset.GetFileName().c_str());
        return true;
    }

private:
    BitmapTex& mTex;
};

} // namespace

void BitmapTex::EnumAuxFiles(AssetEnumCallback& assetEnum, DWORD flags) {
    // When the caller asks for it, a map carrying A_WORK1 is skipped entirely, base class
    // included.
    if ((flags & FILE_ENUM_CHECK_AWORK1) && TestAFlag(A_WORK1)) return;
    // The file is enumerated only for render enumerations. With the accessor interface it is
    // declared so that the enumerator can retarget it; otherwise it is recorded, and under
    // missing-only only when it does not resolve.
    if ((flags & FILE_ENUM_RENDER) && pblock) {
        FilenameAccessor acc(*this);
        AM::AssetUser asset = acc.GetAsset();
        if (!asset.IsNull()) {
            if (flags & FILE_ENUM_ACCESSOR_INTERFACE) {
                if (auto* cb = dynamic_cast<AM::IEnumAuxAssetsCallback*>(&assetEnum)) cb->DeclareAsset(acc);
            } else if (!(flags & FILE_ENUM_MISSING_ONLY) ||
                       IFileResolutionManager::GetInstance()->GetFullFilePath(asset).empty()) {
                assetEnum.RecordAsset(asset);
            }
        }
    }
    TexmapTemplate::EnumAuxFiles(assetEnum, flags);
}

IOResult BitmapTex::Load(ILoad* iload) {
    // The callback deletes itself after it has run.
    iload->RegisterPostLoadCallback(new BitmapTexPostLoad(this));
    // A loaded map never opens the file browser from Update.
    mNewMap = false;
    return TexmapTemplate::Load(iload);
}

bool BitmapTex::exportMap(IResourceManager* resources, const ExportChild&, XmlWriterNode node) {
    // Nothing is exported while no image is loaded.
    return mLoaded && mShader.exportMap(resources, node, false);
}

StdTexoutGen* BitmapTex::getOutput() {
    // Null when there is no block or the output reference is not a StdTexoutGen.
    return pblock ? dynamic_cast<StdTexoutGen*>(pblock->GetReferenceTarget(output, 0)) : nullptr;
}

} // namespace Quenra
