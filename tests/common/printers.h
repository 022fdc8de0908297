// How GoogleTest prints the host's values, so that a failed check shows what it saw. Included into
// every test source by the build, so that every translation unit prints them alike.
#pragma once
#include <ostream>
#include <geom.h>
#include <gfx.h>
#include <maxtypes.h>

inline void PrintTo(const Point2& p, std::ostream* os) { *os << "Point2(" << p.x << ", " << p.y << ")"; }
inline void PrintTo(const Point3& p, std::ostream* os) {
    *os << "Point3(" << p.x << ", " << p.y << ", " << p.z << ")";
}
inline void PrintTo(const Point4& p, std::ostream* os) {
    *os << "Point4(" << p.x << ", " << p.y << ", " << p.z << ", " << p.w << ")";
}
inline void PrintTo(const IPoint2& p, std::ostream* os) { *os << "IPoint2(" << p.x << ", " << p.y << ")"; }
inline void PrintTo(const Color& c, std::ostream* os) {
    *os << "Color(" << c.r << ", " << c.g << ", " << c.b << ")";
}
inline void PrintTo(const AColor& c, std::ostream* os) {
    *os << "AColor(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}
inline void PrintTo(const Interval& v, std::ostream* os) {
    if (v.Empty())
        *os << "NEVER";
    else if (v.IsInfinite())
        *os << "FOREVER";
    else {
        auto end = [&](TimeValue t) {
            if (t == TIME_NegInfinity)
                *os << "-inf";
            else if (t == TIME_PosInfinity)
                *os << "+inf";
            else
                *os << t;
        };
        *os << "Interval(";
        end(v.Start());
        *os << ", ";
        end(v.End());
        *os << ")";
    }
}
inline void PrintTo(const Class_ID& id, std::ostream* os) { *os << id.ToString(); }
