#pragma once

#include <quenra/ShadeContext.h>

namespace Quenra {

/// Wireframe: tells whether the shading point lies on a vertex, on an edge of its triangle or on
/// neither. Widths are full line widths (a point counts within half the width), in world units or
/// in image pixels turned into world units with the context's pixel-to-world ratio.
class WireShader {
public:
    enum Result : int { BASE = 0, EDGE = 1, VERTEX = 2 };

    void setWorldUnits(bool world) { mWorldUnits = world; }
    bool getWorldUnits() const { return mWorldUnits; }
    /// Also the hidden edges of the mesh (quad diagonals, inner polygon edges).
    void setAllEdges(bool all) { mAllEdges = all; }
    bool getAllEdges() const { return mAllEdges; }
    void setEdges(bool on, float width);
    void setVertices(bool on, float width);
    bool getEdgesOn() const { return mEdgesOn; }
    bool getVerticesOn() const { return mVerticesOn; }
    float getEdgeWidth() const { return mEdgeWidth; }
    float getVertexWidth() const { return mVertexWidth; }

    /// VERTEX when a corner of the triangle is near, else EDGE when a (visible) edge is near, else
    /// BASE; BASE where the context has no triangle. Degenerate triangles are measured as they are
    /// (distances to their corners and edge segments), never divided by their area.
    Result eval(const IShadeContext& sc) const;

private:
    bool mWorldUnits = false;
    bool mAllEdges = false;
    bool mEdgesOn = true;
    bool mVerticesOn = false;
    float mEdgeWidth = 0.3f;
    float mVertexWidth = 0.3f;
};

} // namespace Quenra
