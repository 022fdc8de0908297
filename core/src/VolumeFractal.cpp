/*
 * Computes distance estimates for a Mandelbulb, a Mandelbox and a density-map volume, and
 * intersects rays with them. intersect first clips the ray to a sphere of radius BOUND around the
 * origin. It then either samples the density field at even steps and bisects the first crossing,
 * or sphere-traces the distance estimate in rounds with shrinking thresholds. Every field value
 * goes through distanceEstimate, which returns infinity when usable() rejects the settings, and
 * the hit normal comes from central differences of that same field.
 */
#include <quenra/VolumeFractal.h>
#include <algorithm>
#include <cmath>

namespace Quenra {

namespace {

struct V3 {
    double x, y, z;
    V3 operator+(const V3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    V3 operator-(const V3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    V3 operator*(double s) const { return {x * s, y * s, z * s}; }
    double dot(const V3& o) const { return x * o.x + y * o.y + z * o.z; }
    // hypot keeps the length finite where the squares would overflow (high powers).
    double length() const { return std::hypot(x, y, z); }
};

V3 toV3(const Pos& p) { return {p.x, p.y, p.z}; }
V3 toV3(const Dir& d) { return {d.x, d.y, d.z}; }

constexpr double BAILOUT = 2.0;
constexpr double BOX_BAILOUT2 = 1024.0;

// Iterates z -> z^n + c in spherical form, with theta as the elevation asin(z/r), while dr tracks
// the orbit's derivative. An orbit that stays within BAILOUT for all iterations counts as inside
// and gets 0. A start point already past radius 2 skips the loop, so with dr = 1 and r = 4 the
// estimate is 0.5 * ln 4 * 4, about 2.77.
double mandelbulb(const V3& c, int iterations, double n) {
    V3 z = c;
    double dr = 1.0;
    double r = z.length();
    for (int i = 0; i < iterations && r <= BAILOUT; ++i) {
        // The clamp keeps rounding from pushing z/r past 1, where asin would give NaN.
        const double theta = r > 0.0 ? std::asin(std::clamp(z.z / r, -1.0, 1.0)) : 0.0;
        const double phi = std::atan2(z.y, z.x);
        const double rn1 = std::pow(r, n - 1.0);
        dr = n * rn1 * dr + 1.0;
        const double zr = rn1 * r;
        const double ct = std::cos(n * theta);
        z = V3{zr * ct * std::cos(n * phi), zr * ct * std::sin(n * phi), zr * std::sin(n * theta)} + c;
        r = z.length();
    }
    if (r <= BAILOUT) return 0.0;
    const double de = 0.5 * std::log(r) * r / dr;
    // A non-finite estimate is reported as 0, like an inside point.
    return std::isfinite(de) ? std::max(de, 0.0) : 0.0;
}

// Box fold: values beyond +-1 reflect back about that bound, so 1.5 becomes 0.5 and -3 becomes 1.
double fold(double v) { return v > 1.0 ? 2.0 - v : (v < -1.0 ? -2.0 - v : v); }

double mandelbox(const V3& c, int iterations, double s, double minR, double f) {
    V3 z = c;
    double dr = 1.0;
    const double minR2 = minR * minR;
    for (int i = 0; i < iterations; ++i) {
        z = V3{fold(z.x), fold(z.y), fold(z.z)} * f;
        dr *= std::fabs(f);
        const double r2 = z.dot(z);
        // Sphere fold: inside radius minR the point scales by the fixed factor 1/minR^2, and
        // between minR and 1 it is inverted. The r2 > 0 test keeps the inversion from dividing by
        // zero at the origin.
        if (r2 < minR2) {
            z = z * (1.0 / minR2);
            dr /= minR2;
        } else if (r2 < 1.0 && r2 > 0.0) {
            z = z * (1.0 / r2);
            dr /= r2;
        }
        z = z * s + c;
        dr = dr * std::fabs(s) + 1.0;
        const double n2 = z.dot(z);
        // Written as a negated test so that a NaN length also ends the orbit.
        if (!(n2 <= BOX_BAILOUT2)) break;
    }
    const double de = z.length() / dr;
    // inf / inf: an orbit thrown past the range of doubles at once (a huge F or S) is far outside.
    return std::isfinite(de) ? de : 1.0;
}

} // namespace

bool VolumeFractalData::usable() const {
    const bool finite = std::isfinite(boxR) && std::isfinite(boxS) && std::isfinite(boxF) &&
                        std::isfinite(cdgEpsilon) && std::isfinite(valueAdaptivity);
    switch (fractalType) {
    case MANDELBULB:
        return finite && power >= 1;
    case MANDELBOX:
        return finite;
    case TEXMAP:
        return finite && densityMap != nullptr;
    default:
        return false;
    }
}

double VolumeFractalData::distanceEstimate(const Pos& p) const {
    if (!usable()) return INFINITY;
    // Settings outside the allowed ranges are clamped, not rejected. The power is capped by the
    // same MAX_ITERATIONS bound.
    const int iterations = std::clamp(iterationSteps, 1, MAX_ITERATIONS);
    switch (fractalType) {
    case MANDELBULB:
        return mandelbulb(toV3(p), iterations, double(std::min(power, MAX_ITERATIONS)));
    case MANDELBOX:
        // The box is evaluated in coordinates scaled by MANDELBOX_SCALE, and the estimate is
        // divided back, giving a distance in world units.
        return mandelbox(toV3(p) * MANDELBOX_SCALE, iterations, boxS, boxR, boxF) / MANDELBOX_SCALE;
    default:
        // Only TEXMAP reaches here, since usable() rejects other types and demands a density map.
        // The value is at most 0 where the density reaches DENSITY_LEVEL, so callers use it as an
        // inside test rather than a distance.
        return double(DENSITY_LEVEL) - double(densityMap->density(p));
    }
}

bool VolumeFractalData::intersect(float stepScale, const Ray& ray, Hit& hit) const {
    if (!usable()) return false;
    const V3 o = toV3(ray.origin);
    V3 d = toV3(ray.direction);
    const double dl = d.length();
    if (!(dl > 0.0) || !std::isfinite(dl) || !ray.origin.isFinite()) return false;
    d = d * (1.0 / dl);
    // A step scale in [0.01, 1] shortens each march step below the estimated distance. NaN falls
    // back to full steps.
    const double scale = std::isnan(stepScale) ? 1.0 : std::clamp(double(stepScale), 0.01, 1.0);

    // The part of the ray inside the bounding sphere.
    const double b = o.dot(d);
    const double disc = b * b - (o.dot(o) - double(BOUND) * BOUND);
    if (disc < 0.0) return false;
    const double root = std::sqrt(disc);
    // With the origin inside the sphere, -b - root is negative, so marching starts at t = 0. t1 <=
    // t0 means the sphere lies behind the ray.
    const double t0 = std::max(0.0, -b - root), t1 = -b + root;
    if (t1 <= t0) return false;

    const int steps = std::clamp(raymarchingSteps, 1, MAX_MARCH_STEPS);
    const int rounds = std::clamp(precisionSteps, 1, MAX_PRECISION_STEPS);
    auto at = [&](double t) {
        const V3 p = o + d * t;
        return Pos(float(p.x), float(p.y), float(p.z));
    };
    auto field = [&](const V3& p) { return distanceEstimate(Pos(float(p.x), float(p.y), float(p.z))); };

    double tHit = 0.0, h = 0.0;
    if (fractalType == TEXMAP) {
        const double dt = (t1 - t0) / steps;
        double tIn = -1.0;
        // Samples steps + 1 evenly spaced points, both chord ends included, and stops at the first
        // inside one.
        for (int k = 0; k <= steps && tIn < 0.0; ++k)
            if (field(o + d * (t0 + dt * k)) <= 0.0) tIn = t0 + dt * k;
        if (tIn < 0.0) return false;
        double lo = std::max(t0, tIn - dt), hi = tIn;
        // If the first sample is already inside, the hit stays at t0 with no bisection. Otherwise
        // 4 * rounds halvings shrink the bracket [tIn - dt, tIn].
        if (tIn > t0)
            for (int i = 0; i < 4 * rounds; ++i) {
                const double mid = 0.5 * (lo + hi);
                (field(o + d * mid) <= 0.0 ? hi : lo) = mid;
            }
        tHit = hi;
        // Half a scan step, with a floor, becomes the spacing of the normal's differences.
        h = std::max(0.5 * dt, 1e-5);
    } else {
        const double eps0 = std::max(double(cdgEpsilon) / 100.0, double(MIN_EPSILON));
        const double growth = std::clamp(double(valueAdaptivity), 1.0, 1000.0) - 1.0;
        // The hit threshold grows linearly along the chord, from eps0 at t0 to eps0 times the
        // clamped valueAdaptivity at t1. With valueAdaptivity 3 it is 2 * eps0 at the chord's
        // midpoint.
        auto epsilon = [&](double t) { return eps0 * (1.0 + growth * (t - t0) / (t1 - t0)); };
        double t = t0, factor = 1.0;
        bool found = false;
        int budget = steps;
        // Each round halves the threshold and resumes marching from the previous hit, and all
        // rounds share one step budget. A round that fails keeps the earlier hit, so only a failed
        // first round means a miss.
        for (int round = 0; round < rounds && budget > 0; ++round, factor *= 0.5) {
            bool reached = false;
            while (budget-- > 0 && t <= t1) {
                const double de = field(o + d * t);
                const double e = epsilon(t) * factor;
                if (de <= e) {
                    reached = true;
                    break;
                }
                t += de * scale;
            }
            if (!reached) break;
            found = true;
            tHit = t;
            h = std::max(epsilon(t) * factor, 1e-6);
        }
        if (!found) return false;
    }

    // Outward normal from central differences of the field.
    const V3 p = o + d * tHit;
    V3 g{field(p + V3{h, 0, 0}) - field(p - V3{h, 0, 0}), field(p + V3{0, h, 0}) - field(p - V3{0, h, 0}),
         field(p + V3{0, 0, h}) - field(p - V3{0, 0, h})};
    const double gl = g.length();
    // A zero or non-finite gradient falls back to the reversed ray direction.
    Dir n = gl > 0.0 && std::isfinite(gl) ? Dir(float(g.x / gl), float(g.y / gl), float(g.z / gl))
                                          : Dir(float(-d.x), float(-d.y), float(-d.z));
    hit.position = at(tHit);
    hit.normal = n;
    hit.distance = float(tHit);
    return true;
}

} // namespace Quenra
