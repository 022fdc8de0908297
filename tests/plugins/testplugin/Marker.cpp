// QTestMarker: a helper that draws a square of its size in its wire colour, with a marker at the
// centre and its label; created with two clicks (centre, then a corner).
#include <algorithm>
#include <cmath>
#include <gfx.h>
#include <inode.h>
#include <maxapi.h>
#include <object.h>
#include "TestCommon.h"
#include "TestPlugin.h"

namespace QTest {
namespace {

class Marker;

// Two-click creation: the first point places the object at the snapped centre, and later points
// set its size from the distance to that centre.
class MarkerCreateCallBack : public CreateMouseCallBack {
public:
    int proc(ViewExp* vpt, int msg, int point, int flags, IPoint2 m, Matrix3& mat) override;
    Marker* obj = nullptr;

private:
    // Snapped centre recorded on the first point.
    Point3 start_;
};

class Marker : public BlockObject<Marker, HelperObject> {
public:
    static ClassDesc2& descriptor() { return markerDescriptor(); }

    float halfSize(TimeValue t) { return pblock->GetFloat(mSize, t) * 0.5f; }
    int Display(TimeValue t, INode* inode, ViewExp* vpt, int flags) override {
        GraphicsWindow* gw = vpt->getGW();
        gw->setTransform(inode->GetObjectTM(t));
        DWORD wc = inode->GetWireColor();
        // Selected markers draw white. Otherwise the wire colour's low byte is red, the next byte
        // green and the next blue, each scaled from 0..255 to 0..1.
        Color c = (flags & DISP_SELECTED) ? Color(1.f, 1.f, 1.f)
                                          : Color(float(wc & 255) / 255.f, float((wc >> 8) & 255) / 255.f,
                                                  float((wc >> 16) & 255) / 255.f);
        gw->setColor(LINE_COLOR, c);
        gw->setColor(TEXT_COLOR, c);
        // The square is the block's size, centred on the object's origin and closed by the
        // polyline; the label is drawn at its first corner.
        float h = halfSize(t);
        Point3 square[4] = {{-h, -h, 0.f}, {h, -h, 0.f}, {h, h, 0.f}, {-h, h, 0.f}};
        gw->polyline(4, square, nullptr, TRUE, nullptr);
        Point3 centre;
        gw->marker(&centre, PLUS_SIGN_MRKR);
        gw->text(&square[0], pblock->GetStr(mLabel, t));
        return 0;
    }
    void GetLocalBoundBox(TimeValue t, INode*, ViewExp*, Box3& box) override {
        float h = halfSize(t);
        box = Box3(Point3(-h, -h, 0.f), Point3(h, h, 0.f));
    }
    const MCHAR* GetObjectName() override { return L"QTestMarker"; }
    CreateMouseCallBack* GetCreateMouseCallBack() override {
        callback_.obj = this;
        return &callback_;
    }

private:
    // One callback is shared by every marker, and obj points at whichever marker asked last, so
    // creations must not overlap.
    static inline MarkerCreateCallBack callback_;
};

int MarkerCreateCallBack::proc(ViewExp* vpt, int msg, int point, int flags, IPoint2 m, Matrix3& mat) {
    if (msg == MOUSE_ABORT) return CREATE_ABORT;
    if (msg != MOUSE_POINT && msg != MOUSE_MOVE) return CREATE_CONTINUE;
    IPoint2 snapped;
    Point3 p = vpt->SnapPoint(m, snapped);
    if (point == 0) {
        start_ = p;
        mat.SetTrans(p);
        return CREATE_CONTINUE;
    }
    // The size is twice the larger axis distance, so the square reaches the cursor: centre (0, 0)
    // and cursor (3, -5) give 10. The size is set at time 0.
    float size = 2.f * std::max(std::fabs(p.x - start_.x), std::fabs(p.y - start_.y));
    obj->pblock->SetValue(mSize, 0, size);
    // A click ends creation, while moves keep resizing.
    return msg == MOUSE_POINT ? CREATE_STOP : CREATE_CONTINUE;
}

// No UI flags and no rollouts. Size is a world distance from 0 to 1000 with a default of 10, and
// the label defaults to marker.
ParamBlockDesc2
    markerBlock({.id = 0, .int_name = "markerParams", .local_name = "Marker", .cd = &markerDescriptor()}, {},
                {
                    PWorld(mSize, "size", P_ANIMATABLE).def(10.f).range(0.f, 1000.f),
                    PString(mLabel, "label").def("marker"),
                });

} // namespace

// Built on its first call, like checkerDescriptor, so markerBlock can refer to it during static
// initialisation.
ClassDesc2& markerDescriptor() {
    static TestCd<Marker> cd(L"QTestMarker", HELPER_CLASS_ID, MARKER_CLASS_ID);
    return cd;
}

} // namespace QTest
