/*
 * Small fixed-size matrix arithmetic for colour work. Vectors are columns, so in a * b * v the
 * matrix b acts first, and chains of conversions read from right to left.
 */
#pragma once

#include <array>

namespace UlvoImageSdk::Colour {

using Vec3 = std::array<double, 3>;

// A 3 x 3 matrix, row-major: out[i] = sum over j of m[3i + j] * in[j].
struct Matrix3 {
    // The default is the identity, not zero.
    std::array<double, 9> m{1, 0, 0, 0, 1, 0, 0, 0, 1};

    static Matrix3 identity() { return {}; }
    static Matrix3 diagonal(const Vec3& d) { return {{d[0], 0, 0, 0, d[1], 0, 0, 0, d[2]}}; }

    // Indices are not checked; row 1, column 2 reads m[5].
    double operator()(int row, int column) const { return m[3 * row + column]; }

    Vec3 operator*(const Vec3& v) const
    {
        return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
                m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
    }

    Matrix3 operator*(const Matrix3& b) const
    {
        // Starts as the identity, but all nine entries are overwritten below.
        Matrix3 r;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                r.m[3 * i + j] = m[3 * i] * b.m[j] + m[3 * i + 1] * b.m[3 + j] + m[3 * i + 2] * b.m[6 + j];
            }
        }
        return r;
    }

    // The inverse; a singular matrix gives non-finite entries.
    Matrix3 inverse() const
    {
        // Cofactors of the first row; they give the determinant and, transposed, the first column
        // of the inverse.
        const double c00 = m[4] * m[8] - m[5] * m[7];
        const double c01 = m[5] * m[6] - m[3] * m[8];
        const double c02 = m[3] * m[7] - m[4] * m[6];
        const double det = m[0] * c00 + m[1] * c01 + m[2] * c02;
        const double k = 1.0 / det;
        return {{c00 * k, (m[2] * m[7] - m[1] * m[8]) * k, (m[1] * m[5] - m[2] * m[4]) * k, c01 * k,
                 (m[0] * m[8] - m[2] * m[6]) * k, (m[2] * m[3] - m[0] * m[5]) * k, c02 * k,
                 (m[1] * m[6] - m[0] * m[7]) * k, (m[0] * m[4] - m[1] * m[3]) * k}};
    }
};

} // namespace UlvoImageSdk::Colour
