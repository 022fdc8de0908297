// QTestChecker: a two-colour checker texture map. Colour 1 may come from a sub-map; the rollout's
// Reset button asks before restoring both colours.
#include <cmath>
#include <imtl.h>
#include <iparamm2.h>
#include <winui.h>
#include "TestCommon.h"
#include "TestPlugin.h"

namespace QTest {
namespace {

// A texture map whose block values Update copies into members; EvalColor reads only those copies
// and the sub-map, never the block.
class Checker : public BlockObject<Checker, Texmap> {
public:
    static ClassDesc2& descriptor() { return checkerDescriptor(); }

    // The render copy read by EvalColor, filled by Update on the main thread.
    void Update(TimeValue t, Interval& valid) override {
        color1_ = AColor(pblock->GetColor(cColor1, t));
        color2_ = AColor(pblock->GetColor(cColor2, t));
        size_ = pblock->GetFloat(cSize, t);
        map1_ = pblock->GetTexmap(cMap1, t);
        // The sub-map is updated with the same interval, so its validity is folded in as well as
        // the block's.
        if (map1_) map1_->Update(t, valid);
        pblock->GetValidity(t, valid);
    }
    void Reset() override { descriptor().Reset(this); }
    // Reports the block's validity alone; Update is where the sub-map's validity is added.
    Interval Validity(TimeValue t) override {
        Interval v = FOREVER;
        pblock->GetValidity(t, v);
        return v;
    }
    ParamDlg* CreateParamDlg(HWND hwMtlEdit, IMtlParams* imp) override {
        return descriptor().CreateParamDlgs(hwMtlEdit, imp, this);
    }

    // The cell index is floor(u*size) + floor(v*size). Odd cells take colour 2, and even ones
    // colour 1, or the sub-map if one is set. With size 2 at (0.3, 0.6) the sum is 0 + 1 = 1, so
    // colour 2. A negative odd sum leaves a remainder of -1, which the != 0 test still counts as
    // odd.
    AColor EvalColor(ShadeContext& sc) override {
        Point3 uvw = sc.UVW(1);
        long cell = long(std::floor(uvw.x * size_)) + long(std::floor(uvw.y * size_));
        if (cell % 2 != 0) return color2_;
        return map1_ ? map1_->EvalColor(sc) : color1_;
    }
    Point3 EvalNormalPerturb(ShadeContext&) override { return Point3(); }

    int NumSubTexmaps() override { return 1; }
    // Only slot 0 exists; any other index finds no map, and setting it is ignored.
    Texmap* GetSubTexmap(int i) override { return i == 0 ? pblock->GetTexmap(cMap1) : nullptr; }
    void SetSubTexmap(int i, Texmap* m) override {
        if (i == 0) pblock->SetValue(cMap1, 0, m);
    }
    MSTR GetSubTexmapSlotName(int i) override { return i == 0 ? MSTR(L"Color 1 map") : MSTR(); }

    // The base class data is written inside chunk 0x4000 and Load reads back the same chunk id, so
    // the two ids must change together.
    IOResult Save(ISave* isave) override {
        return SaveInChunk(isave, 0x4000, [&] { return MtlBase::Save(isave); });
    }
    IOResult Load(ILoad* iload) override {
        return LoadFromChunk(iload, 0x4000, [&] { return MtlBase::Load(iload); });
    }

private:
    AColor color1_, color2_;
    float size_ = 1;
    Texmap* map1_ = nullptr;
};

// Rollout handler: on paint, the status line names the class of map 1. A click on Reset asks for
// confirmation before resetting both colours to their defaults.
class CheckerDlgProc : public ParamMap2UserDlgProc {
public:
    INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam, LPARAM) override {
        IParamBlock2* pb = map->GetParamBlock();
        switch (msg) {
        case WM_PAINT: {
            Texmap* m = pb->GetTexmap(cMap1, t);
            MSTR name;
            if (m) m->GetClassName(name);
            SetDlgItemText(hWnd, IDC_STATUS, m ? (L"Map: " + name).c_str() : L"Map: none");
            return FALSE;
        }
        case WM_COMMAND:
            if (LOWORD(wParam) == IDC_RESET && HIWORD(wParam) == BN_CLICKED &&
                MessageBox(hWnd, L"Reset both colours?", L"QTest confirmation", MB_YESNO | MB_ICONQUESTION) ==
                    IDYES) {
                pb->Reset(cColor1);
                pb->Reset(cColor2);
            }
            return TRUE;
        default:
            return FALSE;
        }
    }
    // Nothing to free: the handler is the global checkerProc, not allocated per dialog.
    void DeleteThis() override {}
};

CheckerDlgProc checkerProc;

// Each control id appears once. The parameters below bind the colour swatches, the map button and
// the size edit and spinner, while IDC_RESET and IDC_STATUS are handled by checkerProc.
const DialogTemplate checkerTemplate{0x7001,
                                     {
                                         {IDC_COLOR1, CtrlKind::ColorSwatch, L"Color 1:"},
                                         {IDC_COLOR2, CtrlKind::ColorSwatch, L"Color 2:"},
                                         {IDC_MAP1, CtrlKind::MapButton, L"Map 1:"},
                                         {IDC_SIZE_EDIT, CtrlKind::Edit, L""},
                                         {IDC_SIZE_SPIN, CtrlKind::Spinner, L"Size:"},
                                         {IDC_RESET, CtrlKind::Button, L"Reset"},
                                         {IDC_STATUS, CtrlKind::Static, L""},
                                     }};

// One rollout built from checkerTemplate with checkerProc. map1 is sub-map slot 0, matching
// NumSubTexmaps and GetSubTexmap, and size runs from 0.01 to 100 with a default of 2.
ParamBlockDesc2
    checkerBlock({.id = 0,
                  .int_name = "checkerParams",
                  .local_name = "Checker",
                  .cd = &checkerDescriptor(),
                  .flags = P_AUTO_CONSTRUCT | P_AUTO_UI | P_VERSION,
                  .version = 1},
                 {{0, &checkerTemplate, L"Checker Parameters", 0, 0, &checkerProc}},
                 {
                     PColor(cColor1, "color1", P_ANIMATABLE).def(Color(0.f, 0.f, 0.f)).swatch(IDC_COLOR1),
                     PColor(cColor2, "color2", P_ANIMATABLE).def(Color(1.f, 1.f, 1.f)).swatch(IDC_COLOR2),
                     PTexmap(cMap1, "map1").subtex(0).mapbutton(IDC_MAP1),
                     PFloat(cSize, "size", P_ANIMATABLE)
                         .def(2.f)
                         .range(0.01f, 100.f)
                         .spinner(EDITTYPE_FLOAT, IDC_SIZE_EDIT, IDC_SIZE_SPIN),
                 });

} // namespace

// A function-local static is built on its first call, so checkerBlock's initializer can take its
// address during static initialisation.
ClassDesc2& checkerDescriptor() {
    static TestCd<Checker> cd(L"QTestChecker", TEXMAP_CLASS_ID, CHECKER_CLASS_ID);
    return cd;
}

} // namespace QTest
