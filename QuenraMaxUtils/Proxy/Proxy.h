// The proxy: a geometric object standing for a mesh kept in a proxy file, with a small viewport
// cache (boxes, a point cloud or the full mesh) and playback of animated files.
#pragma once
#include <memory>
#include <vector>
#include <objdisplay.h>
#include <polyobj.h>
#include <quenra/MeshFile.h>
#include "../PluginTemplate.h"

namespace Quenra {

class Proxy;

struct ProxyTraits : PluginTraits<Proxy, GeomObject, "QProxy"> {};

// Which samples show at a time and how far the first blends into the second.
struct SampleState {
    int first = -1;
    int second = -1;
    float blend = 0.f;
    bool usable() const {
        return first >= 0 && blend >= 0.f && blend <= 1.f && !(blend != 0.f && second < 0);
    }
    bool operator==(const SampleState&) const = default;
};

// How the file was made; CreateProxyResult of the creation.
enum CreateProxyResult { CREATE_OK = 0, CREATE_FAILED = 1, CREATE_CANCELLED = 2 };

class Proxy : public PluginTemplate<ProxyTraits>, public MaxSDK::Graphics::IObjectDisplay {
public:
    // Stored in scenes and read by the renderer: never renumber, retype or reuse.
    enum ParamId : ParamID {
        filename = 0,
        cacheInRam = 1,
        previzType = 2,
        pointcloudDensity = 3,
        viewportIconSize = 4,
        animationEnabled = 5,
        animationMode = 6,
        animationOffset = 7,
        animationSpeedMultiplier = 8,
        filenameeditbox = 9,
    };
    enum Method { SOLID_BOX = 0, WIRE_BOX = 1, POINT_CLOUD = 2, FULL_MESH = 3 };
    enum Mode { REPEAT = 0, PING_PONG = 1, FREEZE = 2, HIDE = 3 };
    static constexpr int PB_VERSION = 548;
    static constexpr int SURFACE_POINTS = 10000;
    static constexpr std::uint32_t SURFACE_SEED = 1337;

    Proxy();
    ~Proxy() override;

    // Host identity and lifecycle.
    const MCHAR* GetObjectName() override { return _M("Quenra Proxy"); }
    void InitNodeName(MSTR& s) override { s = _M("QuenraProxy"); }
    ReferenceTarget* Clone(RemapDir& remap) override;
    IOResult Load(ILoad* iload) override;
    void EnumAuxFiles(AssetEnumCallback& assetEnum, DWORD flags) override;
    CreateMouseCallBack* GetCreateMouseCallBack() override;
    BaseInterface* GetInterface(Interface_ID id) override;
    using PluginTemplate::GetInterface;
    void BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev) override;
    void EndEditParams(IObjParam* ip, ULONG flags, Animatable* next) override;

    // Geometry.
    Interval ObjectValidity(TimeValue t) override;
    Mesh* GetRenderMesh(TimeValue t, INode* inode, View& view, BOOL& needDelete) override;
    int CanConvertToType(Class_ID obtype) override;
    ::Object* ConvertToType(TimeValue t, Class_ID obtype) override;
    int RenderBegin(TimeValue t, ULONG flags = 0) override;
    int RenderEnd(TimeValue t) override;

    // Viewport.
    int Display(TimeValue t, INode* inode, ViewExp* vpt, int flags) override;
    int HitTest(TimeValue t, INode* inode, int type, int crossing, int flags, IPoint2* p,
                ViewExp* vpt) override;
    void GetLocalBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box) override;
    void GetDeformBBox(TimeValue t, Box3& box, Matrix3* tm = nullptr);
    bool UpdateDisplay(TimeValue t, INode* node, MaxSDK::Graphics::RenderItemHandleArray& targets) override;
    void PolygonCount(TimeValue t, int& numFaces, int& numVerts);

    // The proxy file.
    void load(const MSTR& name);
    void reload();
    void setMethod(int method);
    void clearCache();
    bool validFile() const { return mFile && mFile->valid(); }
    Io::MeshFile* meshFile() const { return mFile.get(); }
    void dropFile();
    const MSTR& storedName() const { return mName; }
    const MSTR& resolvedPath() const { return mPath; }
    bool animated();
    // Ticks per sample without the speed multiplier (0 without a valid file).
    std::uint32_t ticksPerSample() const;
    // P(t): ticks per sample divided by the speed multiplier at t.
    float samplePeriod(TimeValue t);
    // Sample of an unbounded index in an animation mode (-1: none).
    static int mapIndex(long long i, int sampleCount, int mode);
    SampleState sampleState(TimeValue t);
    // Reads one sample into out, unit factor applied; false when it cannot be read.
    bool getMesh(int sample, Mesh& out) const;
    bool meshForState(const SampleState& s, Mesh& out) const;
    Box3 boxForState(const SampleState& s) const;
    float unitFactor() const;
    // Surface points of a mesh (three floats each), the same for the same mesh every time.
    static void surfacePoints(const Mesh& mesh, int count, std::vector<float>& out);
    MSTR infoText();

    // The display cache.
    void updateCache(TimeValue t);
    bool cacheHolds() const { return mCacheValid; }
    TimeValue cacheTime() const { return mCacheTime; }
    const Mesh& cachedMesh() const { return mFullMesh; }
    const Mesh& boxMesh() const { return mBoxMesh; }
    const Box3& cachedBox() const { return mBox; }
    const std::vector<float>& cachedCloud() const { return mCloud; }
    bool notYetShown() const { return mNotYetShown; }
    void setNotYetShown(bool on) { mNotYetShown = on; }
    bool rendering() const { return mRendering; }

    // Files from scene nodes, conversion and duplication.
    int createFileFromObject(const MSTR& file, INode* node, int frameFrom, int frameTo, int pointCloudSize,
                             int samplesPerFrame);
    MSTR batchConvert(const MSTR& root);
    void batchConvertInteractive();
    int duplicateToMesh(TimeValue t);
    void togglePickMode(bool on);
    HWND rollout() const { return mRollout; }

private:
    static void onUnitsChange(void* param, NotifyInfo* info);
    void drawInto(TimeValue t, INode* inode, GraphicsWindow* gw, HitRegion* hitRegion);

    std::unique_ptr<Io::MeshFile> mFile;
    MSTR mName;
    MSTR mPath;
    bool mCacheValid = false;
    TimeValue mCacheTime = 0;
    Mesh mFullMesh;
    Box3 mBox;
    Mesh mBoxMesh;
    std::vector<float> mCloud;
    int mPrevMethod = WIRE_BOX;
    bool mNotYetShown = true;
    bool mRendering = false;
    bool mHideSwitched = false;
    HWND mRollout = nullptr;
    std::unique_ptr<BaseInterface> mOps;
    friend BaseInterface* proxyOpsInterface(Proxy& proxy, Interface_ID id);
};

// Node property groups copied between nodes (material, wire colour, render properties, transforms).
void copyNodeProperties(INode* from, INode* to);

} // namespace Quenra
