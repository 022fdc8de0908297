#pragma once

#include <quenra/ExcludedNodes.h>
#include <quenra/SceneQuery.h>
#include <quenra/ShadeContext.h>
#include <quenra/Xml.h>

namespace Quenra {

/// Rounded edges: the shading normal is replaced by the average of the surface normals found within
/// a radius of the shading point, so that sharp edges and corners shade as if rounded off. Nearby
/// surfaces are found by probe rays through discs of the radius around the point, along the normal
/// and both tangents, whose hits are weighted by a smooth falloff with distance and by how likely
/// each probe axis was to find them. Configure on one thread, evaluate from any number.
class RoundEdgesShader {
public:
    /// Probe rays per evaluation, 1 or more; fewer is raised to 1.
    void setSamples(int samples);
    int getSamples() const { return mSamples; }
    void setExcludeMode(ExcludeMode mode) { mMode = mode; }
    ExcludeMode getExcludeMode() const { return mMode; }
    /// Objects whose surfaces do not round the edges (or, for an include list, the only ones that do)
    /// in NORMAL mode.
    void setExcludeList(const ExcludedNodes& nodes) { mNodes = nodes; }
    const ExcludedNodes& getExcludeList() const { return mNodes; }

    /// The change of the unit shading normal: the rounded normal minus the context's shading normal.
    /// Zero for a radius that is not above 0 and finite, and where no surface is found.
    Dir evalPerturbation(const IShadeContext& sc, float radius) const;

private:
    int mSamples = 10;
    ExcludeMode mMode = ExcludeMode::NORMAL;
    ExcludedNodes mNodes;
};

} // namespace Quenra
