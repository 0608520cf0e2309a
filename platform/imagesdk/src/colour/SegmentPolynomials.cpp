#include "colour/SegmentPolynomials.h"

#include <numbers>

namespace UlvoImageSdk::Colour {

void SegmentPolynomials::fit(int s, const std::function<double(double)>& g)
{
    constexpr int n = kTerms;
    double nodes[n], values[n];
    for (int j = 0; j < n; ++j) {
        nodes[j] = std::cos(std::numbers::pi * (j + 0.5) / n);
        values[j] = g(nodes[j]);
    }
    // Chebyshev coefficients a_k of the interpolant, then its power form.
    double a[n];
    for (int k = 0; k < n; ++k) {
        double sum = 0.0;
        for (int j = 0; j < n; ++j) {
            sum += values[j] * std::cos(k * std::numbers::pi * (j + 0.5) / n);
        }
        a[k] = sum * (k == 0 ? 1.0 : 2.0) / n;
    }
    // T_k in powers of u, by T_k+1 = 2u T_k - T_k-1.
    double t[n][n] = {};
    t[0][0] = 1.0;
    t[1][1] = 1.0;
    for (int k = 2; k < n; ++k) {
        for (int p = 0; p < n; ++p) {
            t[k][p] = (p > 0 ? 2.0 * t[k - 1][p - 1] : 0.0) - t[k - 2][p];
        }
    }
    for (int p = 0; p < n; ++p) {
        double c = 0.0;
        for (int k = 0; k < n; ++k) {
            c += a[k] * t[k][p];
        }
        mC[p][s] = static_cast<float>(c);
    }
}

} // namespace UlvoImageSdk::Colour
