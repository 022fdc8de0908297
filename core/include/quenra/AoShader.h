#pragma once

#include <quenra/ExcludedNodes.h>
#include <quenra/SceneQuery.h>
#include <quenra/ShadeContext.h>
#include <quenra/String.h>
#include <quenra/Xml.h>

#include <functional>

namespace Quenra {

/// Ambient occlusion: the share of rays from the shading point, over the hemisphere of its normal,
/// that meet a surface within a distance. Configure it on one thread, then evaluate it from any
/// number of threads: eval reads the configuration only.
class AoShader {
public:
    /// Names an excluded node in the export; empty when the node has no name.
    using NodeNamer = std::function<String(const void* node)>;

    /// 1 or more; fewer is raised to 1.
    void setSamples(int samples);
    int getSamples() const { return mSamples; }
    /// Rays are drawn with density cos^(e + 1) around the normal: 0 is cosine-weighted, larger values
    /// concentrate them towards the normal. Negative or NaN values count as 0.
    void setDirectionalityExponent(float e);
    float getDirectionalityExponent() const { return mDirectionality; }
    /// The occluded share a is returned as a^k; 1 leaves it linear. Values that are not positive and
    /// finite count as 1.
    void setSpreadExponent(float k);
    float getSpreadExponent() const { return mSpread; }
    /// Rays leave the other side of the surface (occlusion from below).
    void setInvert(bool invert) { mInvert = invert; }
    bool getInvert() const { return mInvert; }
    /// Added to each unit ray direction (world axes) before it is normalised again. A direction
    /// that ends up below the surface counts as occluded: the surface itself is in the way.
    void setDirectionOffsets(const Dir& offsets);
    const Dir& getDirectionOffsets() const { return mOffsets; }
    void setExcludeMode(ExcludeMode mode) { mMode = mode; }
    ExcludeMode getExcludeMode() const { return mMode; }
    /// Nodes that do not occlude (or, for an include list, the only ones that do) in NORMAL mode.
    void setExcludeList(const ExcludedNodes& nodes) { mNodes = nodes; }
    const ExcludedNodes& getExcludeList() const { return mNodes; }

    /// Occluded share in [0, 1] after the spread exponent. A distance that is not above 0 (or NaN)
    /// sees nothing: 0. The rays depend only on the configuration, the context's point, normals and
    /// sample index.
    float eval(const IShadeContext& sc, float maxDistance) const;

    /// Writes the shader into node: attribute class "AmbientOcclusion" and its settings as children.
    /// With namer, each node of the list is written as a child "node" of "excludeList".
    void exportMap(XmlWriterNode node, const NodeNamer& namer = {}) const;

private:
    int mSamples = 16;
    float mDirectionality = 0.f;
    float mSpread = 1.f;
    bool mInvert = false;
    Dir mOffsets;
    ExcludeMode mMode = ExcludeMode::NORMAL;
    ExcludedNodes mNodes;
};

} // namespace Quenra
