// A renderer hit with settable answers, and the renderer's context carrying it: the maps that
// combine others read back side, ray kind, material and instance from it.
#pragma once
#include <QuenraMaxRenderer.h>
#include <string>
#include <quenra/FixedShadeContext.h>
#include <quenra/Xml.h>

namespace qtest {

// The answers not listed here are the fixed hit's.
class FakeHit : public Quenra::FixedShadeContext {
public:
    int kind = KIND_RENDER_HIT;
    bool backSide = false;
    Quenra::RayKind rayKind = Quenra::RayKind::DIRECT;
    bool material = true;
    Quenra::String materialName = "m";
    std::uint32_t materialGBufferId = 0, instanceGBufferId = 0;
    std::uint64_t instanceId = 0;
    Quenra::Pos uvw;  // every channel
    Quenra::Dir duvw; // every channel

    int getKind() const override { return kind; }
    bool isBackSide() const override { return backSide; }
    Quenra::RayKind getRayKind() const override { return rayKind; }
    Quenra::Pos getUvw(int) const override { return uvw; }
    Quenra::Dir getDuvw(int) const override { return duvw; }
    bool hasMaterial() const override { return material; }
    Quenra::String getMaterialName() const override { return materialName; }
    std::uint32_t getMaterialGBufferId() const override { return materialGBufferId; }
    std::uint64_t getInstanceId() const override { return instanceId; }
    std::uint32_t getInstanceGBufferId() const override { return instanceGBufferId; }
    Quenra::String getInstanceName() const override { return "i"; }
};

// The renderer's context over a FakeHit it owns.
struct RenderPoint {
    FakeHit hit;
    Quenra::MaxShadeContext sc{&hit};
    RenderPoint() { sc.doMaps = TRUE; }
};

// A host (non-renderer) shading point with settable answers.
class HostPoint : public ShadeContext {
public:
    int face = 0, node = -1;
    bool mtlEditor = false;
    Point3 uvw;
    HostPoint() { doMaps = TRUE; }
    BOOL InMtlEditor() override { return mtlEditor; }
    int FaceNumber() override { return face; }
    int NodeID() override { return node; }
    Point3 UVW(int) override { return uvw; }
    Point3 Normal() override { return Point3(0.f, 0.f, 1.f); }
    void BumpBasisVectors(Point3 dP[2], int, int) override {
        dP[0] = Point3(1.f, 0.f, 0.f);
        dP[1] = Point3(0.f, 1.f, 0.f);
    }
};

// An element as name[class]{children} with leaf text as name=text: export forms at a glance.
inline std::string xmlShape(const Quenra::XmlWriterNode& n) {
    std::string s = n.getName().buildAscii();
    if (n.hasAttribute("class")) s += "[" + n.getAttribute("class").buildAscii() + "]";
    auto kids = n.getChildren();
    if (kids.empty()) {
        std::string v = n.getValue().buildAscii();
        return v.empty() ? s : s + "=" + v;
    }
    s += "{";
    for (size_t i = 0; i < kids.size(); ++i)
        s += (i ? "," : "") + xmlShape(kids[i]);
    return s + "}";
}

} // namespace qtest
