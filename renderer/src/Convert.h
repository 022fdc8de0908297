// Between the host's value types and the core's.
#pragma once
#include <geom.h>
#include <maxtypes.h>
#include <quenra/Color.h>
#include <quenra/String.h>
#include <quenra/Vector.h>

namespace Quenra {

// Component-wise copies; no normalization, so a Dir built from a Point3 keeps the Point3's length.
inline Pos toPos(const Point3& p) { return {p.x, p.y, p.z}; }
inline Dir toDir(const Point3& p) { return {p.x, p.y, p.z}; }
inline Point3 toPoint3(const Pos& p) { return {p.x, p.y, p.z}; }
inline Point3 toPoint3(const Dir& d) { return {d.x, d.y, d.z}; }
inline Rgb asRgb(const Color& c) { return {c.r, c.g, c.b}; }
inline Color asColor(const Rgb& c) { return {c.r, c.g, c.b}; }
// Goes through UTF-8, the form the core String is built from here.
inline String toString(const MSTR& s) { return String(s.ToUTF8()); }

} // namespace Quenra
