/*
 * Drives the two-click creation of an icon object. The first click snaps and places the node and
 * writes the first size. Each mouse move writes the snapped distance from that point, and the
 * second click runs the finished callback and stops.
 */
#include "IconCreate.h"
#include <algorithm>
#include <gfx.h>

namespace Quenra {

int IconSizeCreateCallBack::proc(ViewExp* vpt, int msg, int point, int, IPoint2 m, Matrix3& mat) {
    IParamBlock2* pb = mBlock ? *mBlock : nullptr;
    // With no object block to write to, creation is aborted.
    if (!pb) return CREATE_ABORT;
    switch (msg) {
    case MOUSE_POINT:
        if (point == 0) {
            mStart = vpt->SnapPoint(m, m, nullptr, SNAP_IN_3D);
            mat.SetTrans(mStart);
            pb->SetValue(mParam, 0, mFirstSize);
            return CREATE_CONTINUE;
        }
        if (mFinished) mFinished();
        return CREATE_STOP;
    case MOUSE_MOVE:
        pb->SetValue(mParam, 0,
                     std::max(0.0001f, Length(vpt->SnapPoint(m, m, nullptr, SNAP_IN_3D) - mStart)));
        return CREATE_CONTINUE;
    case MOUSE_ABORT:
        return CREATE_ABORT;
    default:
        return CREATE_CONTINUE;
    }
}

} // namespace Quenra
