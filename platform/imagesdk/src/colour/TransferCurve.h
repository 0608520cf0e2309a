#pragma once

#include "UlvoImageSdk/LogCurves.h"
#include "colour/Matrix3.h"

#include <cstdint>

// Transfer curves as exact functions (double). Scene curves map scene-linear light to code;
// display curves map display-linear light to code, where 1.0 is 100 cd/m² (the SDR
// reference white; DCI 1.0 is its 48 cd/m² peak). Negative light encodes as black, except
// on the log curves, which continue linearly below 0.
namespace UlvoImageSdk::Colour {

enum class Curve : std::uint8_t { Bt1886, Dci, Hlg, Linear, Tonra3, Tonra4, Pq };

// y = a log2(x + b) + c for x >= 0, the tangent line below.
struct LogCurve {
    double a;
    double b;
    double c;
};
constexpr LogCurve kTonra3{LogCurves::kTonra3.a, LogCurves::kTonra3.b, LogCurves::kTonra3.c};
constexpr LogCurve kTonra4{LogCurves::kTonra4.a, LogCurves::kTonra4.b, LogCurves::kTonra4.c};

double logEncode(const LogCurve& curve, double linear);
double logDecode(const LogCurve& curve, double code);

// Pure power display curves: BT.1886 (2.4) and DCI (2.6).
constexpr double kBt1886Gamma = 2.4;
constexpr double kDciGamma = 2.6;
double gammaEncode(double linear, double gamma);
double gammaDecode(double code, double gamma);

// SMPTE ST 2084; linear in units of 100 cd/m².
double pqEncode(double linear);
double pqDecode(double code);

// BT.2100 HLG for a 1000 cd/m² display (system gamma 1.2, black 0). The OETF maps
// normalised scene light to code in [0, 1]; the OOTF maps it to display light.
constexpr double kHlgPeak = 10.0; // 1000 cd/m² in units of 100
constexpr double kHlgGamma = 1.2;
double hlgOetf(double scene);
double hlgInverseOetf(double code);
Vec3 hlgOotf(const Vec3& scene);
Vec3 hlgInverseOotf(const Vec3& display);
// The luma weights of BT.2020, used by the OOTF.
constexpr Vec3 kRec2020Luma{0.2627, 0.6780, 0.0593};

// Per-channel curves of a space: scene curves to scene-linear, display curves to display
// light (HLG: to normalised scene light, the OOTF is separate).
double encode(Curve curve, double linear);
double decode(Curve curve, double code);

bool isSceneCurve(Curve curve);
bool isHdrCurve(Curve curve);

} // namespace UlvoImageSdk::Colour
