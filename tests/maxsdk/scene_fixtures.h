// Small classes for scene and file tests: a labelled reference target, a geometry object whose state
// is one parameter block carrying every parameter type, and a recorder of notifications.
#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>
#include <gtest/gtest.h>
#include "common/test_class_desc.h"
#include "imtl.h"
#include "inode.h"
#include "iparamb2.h"
#include "maxapi.h"
#include "object.h"
#include "plugapi.h"
#include "sceneio.h"

namespace scenetest {

// The library name under which RegisterTestClasses adds all four test class descriptors.
inline const std::string kTestLibrary = "scene_test_classes";

template <class T>
using TestDesc = qtest::TestClassDesc<T>;

// A reference target whose only state is a label, saved in its own chunk.
class Labelled : public ReferenceTarget {
public:
    MSTR label;
    static constexpr Class_ID kClassID{0x7E570001, 0x1};
    Class_ID ClassID() override { return kClassID; }
    SClass_ID SuperClassID() override { return REF_TARGET_CLASS_ID; }
    void GetClassName(MSTR& s) override { s = _M("Labelled"); }
    // Writes the label inside chunk 0x0042 and returns the string write's result; EndChunk runs
    // even when that write failed.
    IOResult Save(ISave* isave) override {
        isave->BeginChunk(0x0042);
        IOResult r = isave->WriteWString(label.c_str());
        isave->EndChunk();
        return r;
    }
    // Opens chunks until OpenChunk stops returning IO_OK, closing and skipping any id other than
    // 0x0042; IO_END means the chunks ran out and becomes IO_OK, any other stop result is returned
    // as is, and a failed label read returns IO_ERROR at once.
    IOResult Load(ILoad* iload) override {
        IOResult r;
        while ((r = iload->OpenChunk()) == IO_OK) {
            if (iload->CurChunkID() == 0x0042 && iload->ReadWStringChunk(label) != IO_OK) return IO_ERROR;
            iload->CloseChunk();
        }
        return r == IO_END ? IO_OK : r;
    }
    // Registers the original and its copy with remap before returning the copy, which carries only
    // the label.
    ReferenceTarget* Clone(RemapDir& remap) override {
        auto* c = new Labelled;
        c->label = label;
        remap.AddEntry(this, c);
        return c;
    }
};
// Returns a new Labelled that nothing references yet; callers that need it to outlive
// unreferencing lock it or reference it.
inline Labelled* MakeLabelled(const wchar_t* text) {
    auto* l = new Labelled;
    l->label = text;
    return l;
}

// Parameter ids of the all-types block. Version 2 added p_newInV2.
enum AllTypesParam : ParamID {
    // Ids run consecutively from 1 in declaration order; p_obsoleteFloat and p_obsoleteString are
    // declared obsolete in AllTypesPb.
    p_float = 1,
    p_int,
    p_rgba,
    p_point3,
    p_bool,
    p_angle,
    p_pcnt,
    p_world,
    p_string,
    p_filename,
    p_hsv,
    p_channel,
    p_time,
    p_radio,
    p_index,
    p_point4,
    p_frgba,
    p_texmap,
    p_mtl,
    p_node,
    p_reftarg,
    p_floatTab,
    p_intTab,
    p_point3Tab,
    p_stringTab,
    p_texmapTab,
    p_nodeTab,
    p_frgbaTab,
    p_obsoleteFloat,
    p_obsoleteString,
    p_keyedFloat,
    p_keyedColor,
    p_keyedPoint4,
    // The only parameter of version 2, matching kAllTypesVersion.
    p_newInV2,
};
// Passed with P_VERSION in AllTypesPb's block header.
inline constexpr int kAllTypesVersion = 2;

// Records the block version each load saw, through the block's post-load information.
inline std::vector<DWORD>& LoadedVersions() {
    // A function-local static that the shown code never clears, so it accumulates across every
    // load in the process.
    static std::vector<DWORD> v;
    return v;
}

// Runs `step` as a post-load callback of the load in progress, as conversions of old versions do.
inline void afterLoad(ILoad* iload, std::function<void()> step) {
    // Owns its callback; proc runs the step once and then deletes this object, so nothing else
    // holds or frees it.
    struct Step : PostLoadCallback {
        std::function<void()> step;
        explicit Step(std::function<void()> s) : step(std::move(s)) {}
        void proc(ILoad*) override {
            step();
            delete this;
        }
    };
    iload->RegisterPostLoadCallback(new Step(std::move(step)));
}

// Declared ahead because the AllTypes constructor calls both functions and both are defined after
// the class.
class AllTypes;
TestDesc<AllTypes>& AllTypesDesc();
ParamBlockDesc2& AllTypesPb();

// A geometry object whose whole state is one block holding every parameter type.
class AllTypes : public GeomObject {
public:
    static constexpr Class_ID kClassID{0x7E570002, 0x2};
    IParamBlock2* pblock = nullptr;
    AllTypes() {
        // Builds the static block description first, so it exists when the descriptor makes the
        // automatic block for this object.
        AllTypesPb();
        AllTypesDesc().MakeAutoParamBlocks(this);
    }
    Class_ID ClassID() override { return kClassID; }
    void GetClassName(MSTR& s) override { s = _M("AllTypes"); }
    const MCHAR* GetObjectName() override { return _M("AllTypes"); }
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int i) override { return i == 0 ? pblock : nullptr; }
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int) override { return pblock; }
    // Starts from FOREVER and lets the block narrow the interval for time t.
    Interval ObjectValidity(TimeValue t) override {
        Interval v = FOREVER;
        pblock->GetValidity(t, v);
        return v;
    }
    int CanConvertToType(Class_ID) override { return FALSE; }
    // Reads nothing itself; after the load, the callback asks the block's post-load information
    // for the version read and records it, or DWORD(-1) when that interface is absent.
    IOResult Load(ILoad* iload) override {
        afterLoad(iload, [this] {
            auto* info =
                dynamic_cast<IParamBlock2PostLoadInfo*>(pblock->GetInterface(IPARAMBLOCK2POSTLOADINFO_ID));
            LoadedVersions().push_back(info ? info->GetVersion() : DWORD(-1));
        });
        return IO_OK;
    }
    // Registers the copy before cloning the block through remap, then puts the cloned block into
    // reference 0 in place of the one the constructor made.
    ReferenceTarget* Clone(RemapDir& remap) override {
        auto* c = new AllTypes;
        remap.AddEntry(this, c);
        c->ReplaceReference(0, remap.CloneRef(pblock));
        return c;
    }

protected:
    // dynamic_cast leaves pblock null for a null handle or any target that is not an IParamBlock2;
    // other indices are ignored.
    void SetReference(int i, RefTargetHandle r) override {
        if (i == 0) pblock = dynamic_cast<IParamBlock2*>(r);
    }
};

inline TestDesc<AllTypes>& AllTypesDesc() {
    // Built once on first call and shared by every AllTypes.
    static TestDesc<AllTypes> d(_M("AllTypes"), GEOMOBJECT_CLASS_ID, AllTypes::kClassID);
    return d;
}

inline ParamBlockDesc2& AllTypesPb() {
    // For the types with no dedicated builder, a plain spec carrying only id, name and type.
    auto typed = [](ParamID id, const char* name, ParamType2 t) { return ParamSpec<int>(id, name, t, 0); };
    // Built once on first call; its header names AllTypesDesc as owner and carries
    // P_AUTO_CONSTRUCT together with P_VERSION and kAllTypesVersion.
    static ParamBlockDesc2 pb(
        {0, "allTypesPb", "All types", &AllTypesDesc(), P_AUTO_CONSTRUCT | P_VERSION, kAllTypesVersion, 0},
        {},
        {
            PFloat(p_float, "float").def(1.5f),
            PInt(p_int, "int").def(-3),
            PColor(p_rgba, "rgba").def(Color(0.1f, 0.2f, 0.3f)),
            PPoint3(p_point3, "point3").def(Point3(1.f, 2.f, 3.f)),
            PBool(p_bool, "bool").def(true),
            PAngle(p_angle, "angle").def(0.5f),
            PPercent(p_pcnt, "percent").def(0.25f),
            PWorld(p_world, "world").def(10.f),
            PString(p_string, "string").def("default"),
            PFilename(p_filename, "filename").def("a.png"),
            typed(p_hsv, "hsv", TYPE_HSV),
            typed(p_channel, "channel", TYPE_COLOR_CHANNEL),
            typed(p_time, "time", TYPE_TIMEVALUE),
            PRadio(p_radio, "radio").def(1),
            typed(p_index, "index", TYPE_INDEX),
            PPoint4(p_point4, "point4").def(Point4(1.f, 2.f, 3.f, 4.f)),
            PFColor(p_frgba, "frgba").def(AColor(0.5f, 0.5f, 0.5f, 1.f)),
            PTexmap(p_texmap, "texmap").subtex(0),
            PMtl(p_mtl, "mtl").submtl(0),
            PNode(p_node, "node"),
            PRefTarg(p_reftarg, "reftarg"),
            PFloat(p_floatTab, "floatTab").tab(2).def(0.75f),
            PInt(p_intTab, "intTab").tab(0),
            PPoint3(p_point3Tab, "point3Tab").tab(1),
            PString(p_stringTab, "stringTab").tab(0),
            PTexmap(p_texmapTab, "texmapTab").tab(0),
            PNode(p_nodeTab, "nodeTab").tab(0),
            PFColor(p_frgbaTab, "frgbaTab").tab(1),
            PObsolete(p_obsoleteFloat, TYPE_FLOAT),
            PObsolete(p_obsoleteString, TYPE_STRING, "removedParam2"),
            PFloat(p_keyedFloat, "keyedFloat", P_ANIMATABLE).def(0.f),
            PColor(p_keyedColor, "keyedColor", P_ANIMATABLE),
            PPoint4(p_keyedPoint4, "keyedPoint4", P_ANIMATABLE),
            PFloat(p_newInV2, "newInV2").def(7.f),
        });
    return pb;
}

inline TestDesc<Labelled>& LabelledDesc() {
    static TestDesc<Labelled> d(_M("Labelled"), REF_TARGET_CLASS_ID, Labelled::kClassID);
    return d;
}

// A map of one colour, saved in its own chunk.
class FlatMap : public Texmap {
public:
    static constexpr Class_ID kClassID{0x7E570007, 7};
    // The map's only state; EvalColor returns it unchanged and Save and Load keep it in chunk
    // 0x0043.
    AColor color{0.2f, 0.4f, 0.6f, 1.f};
    Class_ID ClassID() override { return kClassID; }
    void GetClassName(MSTR& s) override { s = _M("FlatMap"); }
    AColor EvalColor(ShadeContext&) override { return color; }
    Point3 EvalNormalPerturb(ShadeContext&) override { return Point3(); }
    void Update(TimeValue, Interval&) override {}
    void Reset() override {}
    Interval Validity(TimeValue) override { return FOREVER; }
    ParamDlg* CreateParamDlg(HWND, IMtlParams*) override { return nullptr; }
    IOResult Save(ISave* isave) override {
        isave->BeginChunk(0x0043);
        IOResult r = isave->WriteValue(color);
        isave->EndChunk();
        return r;
    }
    // Same chunk walk as Labelled::Load: other ids are skipped, IO_END becomes IO_OK, and a failed
    // colour read returns IO_ERROR.
    IOResult Load(ILoad* iload) override {
        IOResult r;
        while ((r = iload->OpenChunk()) == IO_OK) {
            if (iload->CurChunkID() == 0x0043 && iload->ReadValue(color) != IO_OK) return IO_ERROR;
            iload->CloseChunk();
        }
        return r == IO_END ? IO_OK : r;
    }
};

// A renderer that renders nothing and keeps one setting.
class NullRenderer : public Renderer {
public:
    static constexpr Class_ID kClassID{0x7E570005, 5};
    int quality = 1;
    // Open and Render return 1 without doing any work.
    int Open(INode*, INode*, ViewParams*, RendParams&, HWND, DefaultLight*, int,
             RendProgressCallback*) override {
        return 1;
    }
    int Render(TimeValue, Bitmap*, FrameRendParams&, HWND, RendProgressCallback*, ViewParams*) override {
        return 1;
    }
    void Close(HWND, RendProgressCallback*) override {}
    Class_ID ClassID() override { return kClassID; }
    // Saves quality as a bare value with no chunk around it, and Load reads the same value back.
    IOResult Save(ISave* isave) override { return isave->WriteValue(quality); }
    IOResult Load(ILoad* iload) override { return iload->ReadValue(quality); }
};

inline TestDesc<FlatMap>& FlatMapDesc() {
    static TestDesc<FlatMap> d(_M("FlatMap"), TEXMAP_CLASS_ID, FlatMap::kClassID);
    return d;
}
inline TestDesc<NullRenderer>& NullRendererDesc() {
    static TestDesc<NullRenderer> d(_M("NullRenderer"), RENDERER_CLASS_ID, NullRenderer::kClassID);
    return d;
}

// Registers the test classes (again, after a test removed them).
inline void RegisterTestClasses() {
    // Fetches the core interface before the class directory is used; the result is discarded.
    GetCOREInterface();
    ClassDirectory::Get().AddClass(&AllTypesDesc(), kTestLibrary);
    ClassDirectory::Get().AddClass(&LabelledDesc(), kTestLibrary);
    ClassDirectory::Get().AddClass(&FlatMapDesc(), kTestLibrary);
    ClassDirectory::Get().AddClass(&NullRendererDesc(), kTestLibrary);
}

// Records every notification it receives, with the target that sent it.
class Recorder : public ReferenceMaker {
public:
    struct Event {
        RefTargetHandle from;
        PartID part;
        RefMessage msg;
    };
    std::vector<Event> events;
    std::vector<ReferenceTarget*> refs;
    // refs is sized first because SetReference ignores indices past its end; each target then goes
    // into its slot in order.
    explicit Recorder(std::vector<ReferenceTarget*> targets) {
        refs.resize(targets.size());
        for (size_t i = 0; i < targets.size(); ++i)
            ReplaceReference(int(i), targets[i]);
    }
    // Drops every reference so that no target keeps this destroyed maker as a dependent.
    ~Recorder() override { DeleteAllRefsFromMe(); }
    int NumRefs() override { return int(refs.size()); }
    RefTargetHandle GetReference(int i) override { return refs[size_t(i)]; }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle h, PartID& p, RefMessage m) override {
        events.push_back({h, p, m});
        return REF_SUCCEED;
    }
    // True when any event has message m, every bit of partMask set in its part and, when from is
    // given, that sender; for example a mask of two part bits needs an event carrying both, while
    // a null from matches any sender.
    bool Heard(RefMessage m, PartID partMask, RefTargetHandle from = nullptr) const {
        for (const Event& e : events)
            if (e.msg == m && (e.part & partMask) == partMask && (!from || e.from == from)) return true;
        return false;
    }

protected:
    void SetReference(int i, RefTargetHandle r) override {
        // The bounds check ignores slots past the end of refs.
        if (size_t(i) < refs.size()) refs[size_t(i)] = r;
    }
};

// A file name under a fresh folder of the system temp directory, removed with the folder.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp replaces XXXXXX in place and creates the folder under that unique name; on
        // failure the constructor throws.
        std::string pattern = (std::filesystem::temp_directory_path() / "qmax-scene-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing if the folder or its contents
        // cannot be removed.
        std::filesystem::remove_all(path_, ec);
    }
    // Joins name under the folder; an empty name gives the folder path itself.
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Each scene test starts from an empty scene with the test classes registered.
class SceneTest : public ::testing::Test {
protected:
    // Registers the test classes before resetting the scene, and turns animate mode off.
    void SetUp() override {
        RegisterTestClasses();
        ip = GetCOREInterface();
        ip->ResetScene();
        SetAnimateMode(false);
    }
    void TearDown() override {
        SetAnimateMode(false);
        ip->ResetScene();
        // Resets the scene and clears any renderer a test assigned.
        ip->AssignCurRenderer(nullptr);
    }
    template <class T = Object>
    T* Create(SClass_ID sid, Class_ID cid) {
        // Casts CreateInstance's result to ReferenceTarget and then down to T, with no check that
        // the created class really is a T.
        return static_cast<T*>(static_cast<ReferenceTarget*>(CreateInstance(sid, cid)));
    }
    Interface* ip = nullptr;
};

} // namespace scenetest
