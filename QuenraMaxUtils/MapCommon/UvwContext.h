// A shade context at a chosen UVW point: viewport bakes and map sampling outside a render.
#pragma once
#include <algorithm>
#include <imtl.h>
#include <quenra/Vector.h>

namespace Quenra {

// A growable array holding its first N entries inside the object.
template <class T, int N>
class InlineArray {
public:
    InlineArray() = default;
    // Copying goes through push, so the copy keeps using its own inline storage until it too holds
    // more than N entries.
    InlineArray(const InlineArray& o) { *this = o; }
    InlineArray& operator=(const InlineArray& o) {
        clear();
        for (int i = 0; i < o.size(); ++i)
            push(o[i]);
        return *this;
    }
    // Only the heap block is freed; inline entries go with the object.
    ~InlineArray() { delete[] mHeap; }
    int size() const { return mSize; }
    bool empty() const { return mSize == 0; }
    // The heap block and its capacity are kept for reuse, and only the count resets.
    void clear() { mSize = 0; }
    // The first push past the capacity moves every entry to a larger heap block. For example, with
    // N = 4 the fifth push allocates 8, and the ninth push allocates 16.
    void push(const T& v) {
        if (mSize == capacity()) grow();
        data()[mSize++] = v;
    }
    // No bounds check is made, so i must lie in 0..size()-1.
    T& operator[](int i) { return data()[i]; }
    const T& operator[](int i) const { return data()[i]; }
    bool onHeap() const { return mHeap != nullptr; }

private:
    // Before the first growth the capacity is the inline size N, and mCapacity is still unused.
    int capacity() const { return mHeap ? mCapacity : N; }
    T* data() { return mHeap ? mHeap : mInline; }
    const T* data() const { return mHeap ? mHeap : mInline; }
    void grow() {
        int cap = std::max(capacity(), N) * 2; // never below the inline size
        // Entries are copied by assignment into default-constructed slots, so T must be
        // default-constructible and assignable.
        T* h = new T[size_t(cap)];
        for (int i = 0; i < mSize; ++i)
            h[i] = data()[i];
        delete[] mHeap;
        mHeap = h;
        mCapacity = cap;
    }
    T mInline[N];
    T* mHeap = nullptr;
    int mCapacity = 0;
    int mSize = 0;
};

class UvwContext : public ShadeContext {
public:
    UvwContext();

    // Must hold at least one entry before any query. UVW(channel) indexes from the first entry,
    // while the view direction, ScreenUV and ScreenCoord read the last.
    InlineArray<Pos, 4> uvw;
    Pos position;
    Dir normal;
    // Returned by CurTime. The bake sets it to the baking time.
    TimeValue time = 0;

    void setCameraPos(const Pos& p);
    bool cameraValid() const { return mCameraValid; }
    // Unit view direction: from the camera when it is valid, else a latitude-longitude lookup of the
    // last uvw entry.
    Point3 viewDir() const;

    BOOL InMtlEditor() override { return FALSE; }
    TimeValue CurTime() override { return time; }
    // -1: no scene node is being shaded.
    int NodeID() override { return -1; }
    Point3 BarycentricCoords() override { return UVW(0); }
    Point3 Normal() override { return toPoint3(normal); }
    Point3 OrigNormal() override { return toPoint3(normal); }
    Point3 GNormal() override { return toPoint3(normal); }
    Point3 V() override { return viewDir(); }
    Point3 OrigView() override { return viewDir(); }
    // The reflection is the view direction reversed and the refraction is the view direction
    // unchanged, matching an index of refraction of 1.
    Point3 ReflectVector() override { return -viewDir(); }
    Point3 RefractVector(float) override { return viewDir(); }
    float GetIOR() override { return 1.f; }
    Point3 CamPos() override;
    Point3 P() override { return toPoint3(position); }
    Point3 PObj() override { return toPoint3(position); }
    Point3 PObjRelBox() override { return toPoint3(position); }
    // Derivatives, ray diameter, curvature and cone angle are all zero, so maps see a single point
    // with no footprint.
    Point3 DP() override { return Point3(); }
    Point3 DPObj() override { return Point3(); }
    Point3 DPObjRelBox() override { return Point3(); }
    Point3 DUVW(int) override { return Point3(); }
    void DPdUVW(Point3 dP[3], int) override { dP[0] = dP[1] = dP[2] = Point3(); }
    float RayDiam() override { return 0.f; }
    float Curve() override { return 0.f; }
    float RayConeAngle() override { return 0.f; }
    // The unit square in the z = 0 plane, which covers every position the bake sets.
    Box3 ObjectBox() override { return Box3(Point3(0, 0, 0), Point3(1, 1, 0)); }
    Point3 UVW(int channel) override;
    void ScreenUV(Point2& uv, Point2& duv) override;
    IPoint2 ScreenCoord() override;
    Point3 UVWNormal(int) override { return Point3(0, 0, 1); }
    float GetSampleSizeScale() override { return 1.f; }
    // All reference frames coincide, so each point and vector conversion returns its input.
    Point3 PointTo(const Point3& p, RefFrame) override { return p; }
    Point3 PointFrom(const Point3& p, RefFrame) override { return p; }
    Point3 VectorTo(const Point3& p, RefFrame) override { return p; }
    Point3 VectorFrom(const Point3& p, RefFrame) override { return p; }
    // There is no cache, so every evaluation recomputes the map.
    BOOL GetCache(Texmap*, AColor&) override { return FALSE; }
    BOOL GetCache(Texmap*, float&) override { return FALSE; }
    BOOL GetCache(Texmap*, Point3&) override { return FALSE; }
    void PutCache(Texmap*, const AColor&) override {}
    void PutCache(Texmap*, float) override {}
    void PutCache(Texmap*, const Point3&) override {}
    void TossCache(Texmap*) override {}
    // The id is only stored, for callers to read back through gBufferId.
    void SetGBufferID(int id) override { mGBufferId = id; }
    int gBufferId() const { return mGBufferId; }

private:
    static Point3 toPoint3(const Pos& p) { return Point3(p.x, p.y, p.z); }
    static Point3 toPoint3(const Dir& d) { return Point3(d.x, d.y, d.z); }
    Pos mCameraPos;
    // Kept in step with mCameraPos by setCameraPos: true only when all three coordinates are
    // finite.
    bool mCameraValid = false;
    int mGBufferId = 0;
};

// Bakes a map's viewport image through UvwContext: at least 1024 pixels square, float RGBA,
// quantised to 16-bit channels, handed to the texture-handle maker with flags 3.
Bitmap* bakeViewportImage(Texmap& map, TimeValue t, TexHandleMaker& thmaker, const MCHAR* bitmapName);

} // namespace Quenra
