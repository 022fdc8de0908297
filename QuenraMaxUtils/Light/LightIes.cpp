/*
 * Loads, shows and reports a light's IES photometric profile, whose path is the block's iesFile
 * string. markIesDirty drops the parsed profile and flags a reload. loadIes then resolves the path
 * through the asset manager, parses it and fills the caption, the info text and the shared profile
 * data. The rollout's paint and drawIesWeb read those results. The rollout procedure adds a
 * right-click menu on the file button. EnumAuxFiles exposes the file to asset enumeration, handing
 * out a LightAssetAccessor whose SetAsset writes a new name back into iesFile.
 */
#include <algorithm>
#include <cmath>
#include <vector>
#include <custcont.h>
#include <quenra/Exception.h>
#include <quenra/FileReader.h>
#include <quenra/WinApi.h>
#include "../RolloutPaint.h"
#include "Light.h"
#include "LightRollouts.h"

namespace Quenra {

using namespace MaxSDK::AssetManagement;

namespace {

using P = Light;
// Number of meridians around the axis and of points on each ring, so one every 30 degrees.
constexpr int WEB_DIVISIONS = 12;
constexpr int MAX_RUN = 32; // points per polyline handed to the graphics window

// Changing the asset of an enumeration reloads the profile through the parameter's accessor.
class LightAssetAccessor : public IAssetAccessor {
public:
    explicit LightAssetAccessor(Light& light) : mLight(light) {}
    AssetType GetAssetType() const override { return kPhotometricAsset; }
    AssetUser GetAsset() const override { return mLight.iesAsset(); }
    bool SetAsset(const AssetUser& asset) override {
        return mLight.pblock && mLight.pblock->SetValue(P::iesFile, 0, asset.GetFileName().c_str());
    }

private:
    Light& mLight;
};

class LightIesProc : public PaintDlgProc {
public:
    INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam,
                    LPARAM lParam) override {
        if (msg == WM_INITDIALOG) {
            if (ICustButton* b = GetICustButton(GetDlgItem(hWnd, IDC_IES_FILE))) {
                // Without this the button never sends BN_RIGHTCLICK, and the WM_COMMAND branch
                // below would never run.
                b->SetRightClickNotify(TRUE);
                ReleaseICustButton(b);
            }
        } else if (msg == WM_COMMAND && LOWORD(wParam) == IDC_IES_FILE && HIWORD(wParam) == BN_RIGHTCLICK) {
            rightClick(map->GetParamBlock(), hWnd);
            return TRUE;
        }
        // Every message not handled above, WM_INITDIALOG included, still reaches the base
        // procedure.
        return PaintDlgProc::DlgProc(t, map, hWnd, msg, wParam, lParam);
    }

protected:
    void paint(TimeValue t, IParamMap2* map, HWND hWnd) override {
        IParamBlock2* pb = map->GetParamBlock();
        if (auto* light = dynamic_cast<Light*>(pb->GetOwner())) {
            SetWindowText(GetDlgItem(hWnd, IDC_IES_FILE), light->iesCaption().c_str());
            SetWindowText(GetDlgItem(hWnd, IDC_IES_INFO), light->iesInfo().c_str());
        }
        enableControls(hWnd, {IDC_IES_SHARP}, pb->GetInt(P::iesOn, t) != 0);
    }

private:
    static void rightClick(IParamBlock2* pb, HWND hWnd) {
        const MCHAR* stored = pb->GetStr(P::iesFile, 0);
        const MSTR path = stored ? stored : _M("");
        // An empty or unset path gets no menu, since there is nothing to clear or show.
        if (path.empty()) return;
        const int choice = WinApi::doPopupMenu({"Clear", "Open in folder..."}, hWnd);
        if (choice == 0) {
            pb->SetValue(P::iesFile, 0, _M(""));
        } else if (choice == 1) {
            // The path goes to the shell as one quoted argument: a quote or a control character in
            // it could end the argument early and pass further ones, so such a path is not shown.
            if (std::any_of(path.begin(), path.end(), [](MCHAR c) { return c == L'"' || c < 0x20; })) return;
            MSTR windowsPath = path;
            // The /select argument is given with backslashes, so for example C:/ies/a.ies becomes
            // C:\ies\a.ies.
            std::replace(windowsPath.begin(), windowsPath.end(), L'/', L'\\');
            const MSTR args = _M("/select,\"") + windowsPath + _M("\"");
            ShellExecute(hWnd, _M("open"), _M("explorer.exe"), args.c_str(), nullptr, SW_SHOWNORMAL);
        }
    }
};

} // namespace

ParamMap2UserDlgProc& lightIesProc() {
    // One procedure object serves every light's rollout; it reads the light from the map's block
    // on each call.
    static LightIesProc proc;
    return proc;
}

AssetUser Light::iesAsset(TimeValue t) {
    const MCHAR* file = pblock ? pblock->GetStr(iesFile, t) : nullptr;
    return IAssetManager::GetInstance()->GetAsset(file ? file : _M(""), kPhotometricAsset);
}

void Light::markIesDirty() {
    mIesDirty = true;
    // The profile is dropped at once, so drawIesWeb stops drawing the old web until loadIes runs
    // again.
    mIesData.reset();
    if (pblock) pblock->GetDesc()->InvalidateUI();
}

void Light::loadIes() {
    // Cleared first so that only the Missing branch sets it again, which keeps a missing file
    // retried.
    mIesDirty = false;
    const MCHAR* stored = pblock->GetStr(iesFile, 0);
    const MSTR path = stored ? stored : _M("");
    const AssetUser asset = iesAsset();
    IesStatus status = IesStatus::Valid;
    MSTR message, description;
    std::shared_ptr<const DirectionDistribution> data;
    if (asset.IsNull()) {
        status = IesStatus::NoFile;
    } else if (MSTR full = asset.GetFullFilePath(); full.empty()) {
        status = IesStatus::Missing;
    } else {
        try {
            String text;
            data =
                IesParser::parseIesLight(FileReader(String(ToUTF8(full)), IesParser::MAX_FILE_BYTES), text);
            description = FromUTF8(text.str());
            mIesCaption = full;
        } catch (const Exception& e) {
            // A file that vanishes between resolving and reading counts as Missing and is retried;
            // other library errors mark it Invalid.
            status = e.code() == ErrorCode::FILE_NOT_FOUND ? IesStatus::Missing : IesStatus::Invalid;
            message = FromUTF8(e.message().str());
        } catch (const std::exception& e) {
            status = IesStatus::Invalid;
            message = FromUTF8(e.what());
        }
    }
    switch (status) {
    case IesStatus::NoFile:
        mIesCaption = _M("None");
        mIesInfo = _M("No IES file selected.");
        break;
    case IesStatus::Missing:
        mIesCaption = _M("[MISSING FILE]");
        mIesInfo = _M("File \"") + path + _M("\" was not found.");
        mIesDirty = true; // looked for again at every redraw
        break;
    case IesStatus::Invalid:
        mIesCaption = _M("[INVALID FILE]");
        mIesInfo = _M("File \"") + path + _M("\" is invalid: ") + message;
        break;
    case IesStatus::Valid:
        mIesInfo = description;
        break;
    }
    // Data is kept only when Valid, and every other status also clears any earlier profile.
    mIesData = status == IesStatus::Valid ? std::move(data) : nullptr;
    pblock->GetDesc()->InvalidateUI();
}

void Light::drawIesWeb(GraphicsWindow* gw, TimeValue t) {
    mGizmoBox.Init();
    if (!mIesData) return;
    const DirectionDistribution& d = *mIesData;
    const Box3 box = mType->getLocalBox(t);
    // Example: a 100 x 100 rectangle has a box diagonal of about 141.4, so gizmo size 1 gives s of
    // about 70.7.
    const float s = Length(box.pmax - box.pmin) * pblock->GetFloat(gizmoDisplaySize, t) * 0.5f;
    const float scale = s / d.getMaximum();
    auto point = [&](float vertical, float phi) {
        // Vertical 0 maps to a = 180 degrees and u = (0, 0, -1), the light's -Z axis; vertical 90
        // lies in the XY plane.
        const float a = (180.f - vertical) * PI / 180.f;
        const Point3 u(std::sin(a) * std::cos(phi), std::sin(a) * std::sin(phi), std::cos(a));
        return u * (d.getValue(Dir(u.x, u.y, u.z)) * scale);
    };
    const std::vector<float>& vertical = d.getVerticalAngles();
    std::vector<Point3> pts(vertical.size());
    for (int k = 0; k < WEB_DIVISIONS; ++k) {
        const float phi = float(k) * TWOPI / float(WEB_DIVISIONS);
        for (size_t i = 0; i < vertical.size(); ++i)
            pts[i] = point(vertical[i], phi);
        // Runs share their end points so the meridian stays one line.
        for (size_t start = 0; start + 1 < pts.size(); start += MAX_RUN - 1) {
            // Example: 40 vertical angles give runs over points 0..31 and 31..39 (32 and 9
            // points); a single angle draws no meridian.
            const size_t n = std::min<size_t>(MAX_RUN, pts.size() - start);
            gw->polyline(int(n), &pts[start], nullptr, FALSE, nullptr);
        }
    }
    // The rings hold the same points as the meridians, so growing the box from the rings alone
    // covers everything drawn.
    Point3 ring[WEB_DIVISIONS];
    for (float v : vertical) {
        for (int k = 0; k < WEB_DIVISIONS; ++k) {
            ring[k] = point(v, float(k) * TWOPI / float(WEB_DIVISIONS));
            mGizmoBox += ring[k];
        }
        gw->polyline(WEB_DIVISIONS, ring, nullptr, TRUE, nullptr);
    }
}

void Light::EnumAuxFiles(AssetEnumCallback& assetEnum, DWORD flags) {
    // A light already visited in this pass is skipped, base class included, when the caller asks
    // for the A_WORK1 check.
    if ((flags & FILE_ENUM_CHECK_AWORK1) && TestAFlag(A_WORK1)) return;
    if (flags & FILE_ENUM_RENDER) {
        const AssetUser asset = iesAsset();
        // A null asset is never reported; with FILE_ENUM_MISSING_ONLY set, only an asset whose
        // full path did not resolve is reported.
        const bool report =
            !asset.IsNull() && (!(flags & FILE_ENUM_MISSING_ONLY) || asset.GetFullFilePath().empty());
        if (report) {
            if (flags & FILE_ENUM_ACCESSOR_INTERFACE) {
                LightAssetAccessor accessor(*this);
                static_cast<IEnumAuxAssetsCallback&>(assetEnum).DeclareAsset(accessor);
            } else {
                assetEnum.RecordAsset(asset);
            }
        }
    }
    PluginTemplate::EnumAuxFiles(assetEnum, flags);
}

} // namespace Quenra
