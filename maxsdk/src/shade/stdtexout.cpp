/*
 * Implements the standard texture-output filter, which rescales, offsets, inverts and clamps a
 * map's result. Six scene-stored parameters live in an auto-constructed parameter block described
 * by texoutCd. The getters and setters read and write that block directly. The three Filter
 * overloads read only state_, a snapshot that refresh copies out of the block at time_. A value
 * set through a setter therefore reaches Filter only after refresh runs. The descriptor registers
 * itself with the class directory during static initialization.
 */
#include <algorithm>
#include "block_backed.h"
#include "imtl.h"
#include "iparamb2.h"
#include "plugapi.h"

namespace {

// Stored in scenes: never renumber, retype or reuse.
enum TexoutParam : ParamID {
    pOutputAmount = 0,
    pRgbLevel = 1,
    pRgbOffset = 2,
    pInvert = 3,
    pClamp = 4,
    pAlphaFromRgb = 5,
};

// IsPublic is FALSE, so instances come from code (Create, NewDefaultStdTexoutGen) rather than from
// a user-facing class list.
class StdTexoutGenCd : public ClassDesc2 {
public:
    int IsPublic() override { return FALSE; }
    void* Create(BOOL) override;
    const MCHAR* ClassName() override { return _M("StdTexoutGen"); }
    const MCHAR* InternalName() override { return _M("StdTexoutGen"); }
    SClass_ID SuperClassID() override { return TEXOUTPUT_CLASS_ID; }
    Class_ID ClassID() override { return STDTEXOUT_CLASS_ID; }
    const MCHAR* Category() override { return _M(""); }
};

// The descriptor and its block description are function statics made on the first call. This
// guarantees the block description exists before any constructor asks the descriptor for its
// blocks, whatever order the files are statically initialized in. The UI list is empty, so the
// block has no rollout.
StdTexoutGenCd& texoutCd() {
    static StdTexoutGenCd cd;
    static ParamBlockDesc2 pb(
        PBlockHeader{0, "StdTexoutGenPb", "Output", &cd, P_AUTO_CONSTRUCT | P_VERSION, 1, 0}, {},
        {
            PFloat(pOutputAmount, "outputAmount", P_ANIMATABLE).def(1.f).range(0.f, 1e6f),
            PFloat(pRgbLevel, "rgbLevel", P_ANIMATABLE).def(1.f).range(-1e6f, 1e6f),
            PFloat(pRgbOffset, "rgbOffset", P_ANIMATABLE).def(0.f).range(-1e6f, 1e6f),
            PBool(pInvert, "invert").def(false),
            PBool(pClamp, "clamp").def(false),
            PBool(pAlphaFromRgb, "alphaFromRGB").def(false),
        });
    (void)pb;
    return cd;
}

float clamp01(float x) { return std::clamp(x, 0.f, 1.f); }

class StdTexoutGenImpl final : public BlockBacked<StdTexoutGen, StdTexoutGenImpl> {
public:
    static ClassDesc2& descriptor() { return texoutCd(); }
    StdTexoutGenImpl() { texoutCd().MakeAutoParamBlocks(this); }

    void GetClassName(MSTR& s) override { s = _M("StdTexoutGen"); }

    // Each of r, g and b goes through level. Alpha is kept unless alphaFromRgb replaces it with
    // the clamped mean of the new RGB. Clamp then covers all four channels. Example with level 2,
    // offset 0, amount 1 and no invert: (0.3, 0.6, 0.9, 1) becomes (0.6, 1.2, 1.8, 1). Alpha from
    // RGB gives clamp01(3.6 / 3) = 1, and clamp gives (0.6, 1, 1, 1).
    AColor Filter(AColor c) override {
        const State& s = state_;
        for (int i = 0; i < 3; ++i)
            c[i] = level(c[i]);
        if (s.alphaFromRgb) c.a = clamp01((c.r + c.g + c.b) / 3.f);
        if (s.clamp)
            for (int i = 0; i < 4; ++i)
                c[i] = clamp01(c[i]);
        return c;
    }
    // Treated as a single colour channel; alphaFromRgb plays no part here.
    float Filter(float f) override {
        f = level(f);
        return state_.clamp ? clamp01(f) : f;
    }
    // The vector path only scales by the output amount, negated when invert is on. RGB level,
    // offset and clamp are not applied.
    Point3 Filter(Point3 p) override { return p * (state_.invert ? -state_.outAmt : state_.outAmt); }

    float GetOutputLevel(TimeValue t) override { return GetOutAmt(t); }
    void SetOutputLevel(TimeValue t, float v) override { SetOutAmt(v, t); }
    void SetInvert(BOOL onoff) override { setBool(pInvert, onoff); }
    BOOL GetInvert() override { return getBool(pInvert); }
    // Reads the block at t rather than state_, so it can differ from what Filter uses until
    // refresh runs. Returns 1 when there is no block.
    float GetOutAmt(TimeValue t) override { return pblock_ ? pblock_->GetFloat(pOutputAmount, t) : 1.f; }
    void SetOutAmt(float v, TimeValue t) override { setFloat(pOutputAmount, v, t); }
    float GetRGBAmt(TimeValue t) override { return pblock_ ? pblock_->GetFloat(pRgbLevel, t) : 1.f; }
    void SetRGBAmt(float v, TimeValue t) override { setFloat(pRgbLevel, v, t); }
    float GetRGBOff(TimeValue t) override { return pblock_ ? pblock_->GetFloat(pRgbOffset, t) : 0.f; }
    void SetRGBOff(float v, TimeValue t) override { setFloat(pRgbOffset, v, t); }
    BOOL GetClamp() override { return getBool(pClamp); }
    void SetClamp(BOOL on) override { setBool(pClamp, on); }
    BOOL GetAlphaFromRGB() override { return getBool(pAlphaFromRgb); }
    void SetAlphaFromRGB(BOOL on) override { setBool(pAlphaFromRgb, on); }
    // Every flag bit present in f is set; val only chooses on or off. SetFlag(TEXOUT_INVERT |
    // TEXOUT_CLAMP, 1) turns both on.
    void SetFlag(ULONG f, ULONG val) override {
        if (f & TEXOUT_INVERT) setBool(pInvert, val != 0);
        if (f & TEXOUT_CLAMP) setBool(pClamp, val != 0);
        if (f & TEXOUT_ALPHA_RGB) setBool(pAlphaFromRgb, val != 0);
    }
    // Returns 1 when any of the requested flags is on, not only when all of them are.
    int GetFlag(ULONG f) override {
        return ((f & TEXOUT_INVERT) && GetInvert()) || ((f & TEXOUT_CLAMP) && GetClamp()) ||
               ((f & TEXOUT_ALPHA_RGB) && GetAlphaFromRGB());
    }

private:
    // Render copy: filled on the main thread (Update, parameter changes), read by Filter.
    struct State {
        float outAmt = 1.f, rgbLevel = 1.f, rgbOffset = 0.f;
        bool invert = false, clamp = false, alphaFromRgb = false;
    };

    // Invert comes before level and offset. Example: x 0.2 with invert, level 2, offset 0.1 and
    // amount 0.5 gives (0.8 * 2 + 0.1) * 0.5 = 0.85.
    float level(float x) const {
        const State& s = state_;
        if (s.invert) x = 1.f - x;
        return (x * s.rgbLevel + s.rgbOffset) * s.outAmt;
    }
    // The booleans are not animatable, so they are read and written at time 0. Without a block
    // they read as FALSE and writes are dropped.
    BOOL getBool(ParamID id) { return pblock_ ? pblock_->GetInt(id, 0) != 0 : FALSE; }
    void setBool(ParamID id, BOOL v) {
        if (pblock_) pblock_->SetValue(id, 0, v != 0);
    }
    void setFloat(ParamID id, float v, TimeValue t) {
        if (pblock_) pblock_->SetValue(id, t, v);
    }
    // Reads every parameter at time_ into a local State, then assigns it in one step. Without a
    // block, state_ keeps its previous value; its initial defaults equal the block's defaults.
    void refresh() override {
        if (!pblock_) return;
        State s;
        s.outAmt = pblock_->GetFloat(pOutputAmount, time_);
        s.rgbLevel = pblock_->GetFloat(pRgbLevel, time_);
        s.rgbOffset = pblock_->GetFloat(pRgbOffset, time_);
        s.invert = pblock_->GetInt(pInvert, time_) != 0;
        s.clamp = pblock_->GetInt(pClamp, time_) != 0;
        s.alphaFromRgb = pblock_->GetInt(pAlphaFromRgb, time_) != 0;
        state_ = s;
    }

    State state_;
};

// The object is cast to ReferenceTarget* before it becomes void*, so the host's cast back from
// void* gets that base.
void* StdTexoutGenCd::Create(BOOL) { return static_cast<ReferenceTarget*>(new StdTexoutGenImpl()); }

// The bool exists only so the registration call runs during static initialization.
const bool registered = ClassDirectory::Get().AddClass(&texoutCd());

} // namespace

// The caller owns the returned object; its parameter block is made in the constructor.
StdTexoutGen* NewDefaultStdTexoutGen() { return new StdTexoutGenImpl(); }
ClassDesc2* GetStdTexoutGenDesc() { return &texoutCd(); }
