/*
 * Turns a colour temperature and a tint into a chromaticity or XYZ, working in CIE 1960 uv, where
 * tint is a shift at right angles to the Planckian curve.
 */
#include "colour/Planckian.h"

#include <cmath>

namespace UlvoImageSdk::Colour {

Uv planckianUv(double t)
{
    const double u = (0.860117757 + 1.54118254e-4 * t + 1.28641212e-7 * t * t) /
                     (1.0 + 8.42420235e-4 * t + 7.08145163e-7 * t * t);
    const double v = (0.317398726 + 4.22806245e-5 * t + 4.20481691e-8 * t * t) /
                     (1.0 - 2.89741816e-5 * t + 1.61456053e-7 * t * t);
    return {u, v};
}

Uv illuminantUv(double kelvin, double tint)
{
    const Uv p = planckianUv(kelvin);
    // The tangent by a central difference; the normal is the one with v rising (green).
    const double h = 1.0;
    const Uv a = planckianUv(kelvin - h), b = planckianUv(kelvin + h);
    const double du = b.u - a.u, dv = b.v - a.v;
    // Only the direction matters, so the difference is scaled to length 1 and need not be divided
    // by 2h.
    const double length = std::hypot(du, dv);
    double nu = -dv / length, nv = du / length;
    if (nv < 0.0) {
        nu = -nu;
        nv = -nv;
    }
    // Tint 0 stays on the curve; positive tint moves towards green, negative away from it.
    return {p.u + tint * kTintStep * nu, p.v + tint * kTintStep * nv};
}

Chromaticity chromaticityOf(const Uv& uv)
{
    // The standard change from CIE 1960 uv to xy.
    const double d = 2.0 * uv.u - 8.0 * uv.v + 4.0;
    return {3.0 * uv.u / d, 2.0 * uv.v / d};
}

Vec3 illuminantXyz(double kelvin, double tint) { return xyzOf(chromaticityOf(illuminantUv(kelvin, tint))); }

} // namespace UlvoImageSdk::Colour
