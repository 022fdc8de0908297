// Creation of an object drawn as an icon: the first click places the node, dragging sets the icon
// size, a float parameter of the object's block, to the distance from that first point.
#pragma once
#include <functional>
#include <iparamb2.h>
#include <maxapi.h>

namespace Quenra {

class IconSizeCreateCallBack : public CreateMouseCallBack {
public:
    // firstSize is set on the first click; the drag keeps the size at least 0.0001.
    IconSizeCreateCallBack(ParamID sizeParam, float firstSize) : mParam(sizeParam), mFirstSize(firstSize) {}
    // The object being created, through its block member (read at every event), and what to do
    // once the second click ends the creation.
    void attach(IParamBlock2* const* block, std::function<void()> finished = {}) {
        mBlock = block;
        mFinished = std::move(finished);
    }
    int proc(ViewExp* vpt, int msg, int point, int flags, IPoint2 m, Matrix3& mat) override;

private:
    ParamID mParam;
    float mFirstSize;
    IParamBlock2* const* mBlock = nullptr;
    std::function<void()> mFinished;
    Point3 mStart;
};

} // namespace Quenra
