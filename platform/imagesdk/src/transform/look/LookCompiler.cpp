/*
 * Turns a look plan into a list of stages, each a kind and an index into one of the program's
 * vectors. compileLook walks the operators in order and tracks the colour space the pixels are in;
 * addConversion works out the steps between two spaces, and Builder appends them. Since LUT
 * samples leave the plan on the way, a plan can be compiled only once. On an error the program
 * holds the stages built so far.
 */
#include "transform/look/LookCompiler.h"

#include "colour/DisplayRendering.h"

#include <cmath>
#include <utility>

namespace UlvoImageSdk::Transform::detail {

namespace {

using Colour::ColourSpace;
using Colour::Curve;
using Kind = LookProgram::Kind;

// Log codes of scene curves are read over this range (clamped outside).
constexpr double kLogCodeLo = -0.25;
constexpr double kLogCodeHi = 1.25;
constexpr double kLn2 = 0.69314718055994530942;

class Builder {
public:
    explicit Builder(LookProgram& p) : mP(p) {}

    void matrix(const Colour::Matrix3& m)
    {
        // Fuses only with the stage directly before. The new matrix goes on the left so that the
        // earlier one still acts on the pixel first. The stored matrix is changed in place, so no
        // two stages may share one.
        if (!mP.stages.empty() && mP.stages.back().kind == Kind::Matrix) {
            LookProgram::Matrix& last = mP.matrices[mP.stages.back().index];
            Colour::Matrix3 previous;
            for (int i = 0; i < 9; ++i) {
                previous.m[i] = last.m[i];
            }
            store(m * previous, last);
            return;
        }
        LookProgram::Matrix stored;
        store(m, stored);
        mP.matrices.push_back(stored);
        mP.stages.push_back({Kind::Matrix, static_cast<std::uint32_t>(mP.matrices.size() - 1)});
    }

    // A matrix between linear spaces, left out when it is the identity.
    void conversion(const Colour::Matrix3& m)
    {
        const Colour::Matrix3 id;
        for (int i = 0; i < 9; ++i) {
            if (std::abs(m.m[i] - id.m[i]) > 1e-9) {
                matrix(m);
                return;
            }
        }
    }

    void uniform(const std::function<double(double)>& f, double lo, double hi)
    {
        mP.uniforms.emplace_back(f, lo, hi);
        mP.stages.push_back({Kind::Uniform, static_cast<std::uint32_t>(mP.uniforms.size() - 1)});
    }

    // Adds a table without a stage of its own, for the stages that look it up themselves: the CDL
    // powers and the two HLG gains. Only encoding to a scene curve passes a non-zero
    // negativeSlope.
    std::uint32_t octaveTable(const std::function<double(double)>& f, double negativeSlope)
    {
        mP.octaves.emplace_back(f, negativeSlope);
        return static_cast<std::uint32_t>(mP.octaves.size() - 1);
    }

    void octave(const std::function<double(double)>& f, double negativeSlope)
    {
        mP.stages.push_back({Kind::Octave, octaveTable(f, negativeSlope)});
    }

    void stage(Kind kind, std::uint32_t index) { mP.stages.push_back({kind, index}); }

    void cdl(const Colour::Cdl& c)
    {
        LookProgram::Cdl stored{};
        for (int i = 0; i < 3; ++i) {
            stored.slope[i] = static_cast<float>(c.slope[i]);
            stored.offset[i] = static_cast<float>(c.offset[i]);
            const double p = c.power[i];
            // -1 tells the kernels to skip the power step. Powers 1, 1 and 1.2 in a program with
            // no octave tables yet are stored as -1, -1 and 0.
            stored.power[i] =
                p == 1.0 ? -1 : static_cast<std::int32_t>(octaveTable([p](double x) { return std::pow(x, p); }, 0.0));
        }
        stored.saturation = static_cast<float>(c.saturation);
        mP.cdls.push_back(stored);
        stage(Kind::Cdl, static_cast<std::uint32_t>(mP.cdls.size() - 1));
    }

    void lut1d(Lut1dSpec&& lut)
    {
        // Three floats per entry: 3072 samples make 1024 entries. Counted before the move empties
        // rgb; runLut1d interpolates between neighbours and so needs at least two.
        const auto entries = static_cast<std::uint32_t>(lut.rgb.size() / 3);
        mP.lut1ds.push_back({entries, std::move(lut.rgb)});
        stage(Kind::Lut1d, static_cast<std::uint32_t>(mP.lut1ds.size() - 1));
    }

    void lut3d(Lut3dSpec&& lut)
    {
        mP.lut3ds.push_back({lut.meshPoints, std::move(lut.rgb), lut.intensity});
        stage(Kind::Lut3d, static_cast<std::uint32_t>(mP.lut3ds.size() - 1));
    }

    // From display light (own primaries) to HLG code.
    void hlgEncode()
    {
        // The kernel divides this root by the luma Y and scales all three channels by the result.
        // A grey at kHlgPeak has root 1 and gain 1 / kHlgPeak, so each channel enters the OETF as
        // 1.0.
        stage(Kind::HlgInverseOotf, octaveTable([](double y) {
                  return std::pow(y / Colour::kHlgPeak, 1.0 / Colour::kHlgGamma);
              }, 0.0));
        octave([](double e) { return Colour::hlgOetf(e); }, 0.0);
    }

private:
    static void store(const Colour::Matrix3& m, LookProgram::Matrix& out)
    {
        for (int i = 0; i < 9; ++i) {
            out.m[i] = static_cast<float>(m.m[i]);
        }
    }

    LookProgram& mP;
};

// a / (b ln 2) is the slope of a log2(1 + x / b) at x = 0. Any curve but Tonra3 takes the Tonra4
// constants, so a further log curve needs its own case here.
double logSlopeAtZero(Curve curve)
{
    const Colour::LogCurve& k = curve == Curve::Tonra3 ? Colour::kTonra3 : Colour::kTonra4;
    return k.a / (k.b * kLn2);
}

Result addConversion(Builder& b, const ColourSpace& from, const ColourSpace& to, const std::string& prefix)
{
    if (from == to) {
        return Result::success();
    }
    const bool sceneFrom = Colour::isSceneReferred(from), sceneTo = Colour::isSceneReferred(to);
    if (!sceneFrom && sceneTo) {
        return Result(ErrorCode::Unsupported, prefix + "no colour space transform from display space " +
                                                  Colour::text(from) + " to scene space " + Colour::text(to));
    }
    const Colour::Matrix3 m = Colour::rgbToRgb(from.primaries, from.white, to.primaries, to.white);
    const Curve fromCurve = from.curve, toCurve = to.curve;
    if (sceneFrom) {
        if (fromCurve != Curve::Linear) {
            b.uniform([fromCurve](double v) { return Colour::decode(fromCurve, v); }, kLogCodeLo, kLogCodeHi);
        }
        b.conversion(m);
        if (sceneTo) {
            if (toCurve != Curve::Linear) {
                b.octave([toCurve](double x) { return Colour::encode(toCurve, x); }, logSlopeAtZero(toCurve));
            }
            return Result::success();
        }
        const Colour::ToneCurve t = Colour::isHdr(to) ? Colour::hdrToneCurve() : Colour::sdrToneCurve();
        if (toCurve == Curve::Hlg) {
            // Tone and encoding cannot share one table as in the other branch: the HLG gain
            // depends on the luma of all three channels.
            b.octave([t](double x) { return Colour::tone(t, x); }, 0.0);
            b.hlgEncode();
        } else {
            b.octave([t, toCurve](double x) { return Colour::encode(toCurve, Colour::tone(t, x)); }, 0.0);
        }
        return Result::success();
    }
    b.uniform([fromCurve](double v) { return Colour::decode(fromCurve, v); }, 0.0, 1.0);
    if (fromCurve == Curve::Hlg) {
        // The gain kHlgPeak * Y^(gamma - 1) turns decoded HLG into display light: a grey of 1.0
        // has Y = 1 and ends at kHlgPeak.
        b.stage(Kind::HlgOotf, b.octaveTable([](double y) {
                    return Colour::kHlgPeak * std::pow(y, Colour::kHlgGamma - 1.0);
                }, 0.0));
    }
    b.conversion(m);
    if (toCurve == Curve::Hlg) {
        b.hlgEncode();
    } else {
        b.octave([toCurve](double x) { return Colour::encode(toCurve, x); }, 0.0);
    }
    return Result::success();
}

} // namespace

Result compileLook(LookPlan& plan, const std::string& prefix, LookProgram& program)
{
    program = LookProgram{};
    Builder b(program);
    // Stays -1 when no operator sets a space, so that any LUT counts as coming after it. For CDL,
    // LUT with no named space, 1 > -1 moves running to the target and the closing conversion adds
    // nothing. For LUT, transform, 0 > 1 fails and the LUT keeps the running space.
    std::ptrdiff_t lastTransform = -1;
    for (std::size_t i = 0; i < plan.operators.size(); ++i) {
        const LookOperator& op = plan.operators[i];
        if (std::holds_alternative<ColourSpace>(op) || std::holds_alternative<DrtPairSpec>(op)) {
            lastTransform = static_cast<std::ptrdiff_t>(i);
        }
    }
    ColourSpace running = plan.source;
    for (std::size_t i = 0; i < plan.operators.size(); ++i) {
        LookOperator& op = plan.operators[i];
        if (const auto* cdl = std::get_if<Colour::Cdl>(&op)) {
            b.cdl(*cdl);
        } else if (const auto* m = std::get_if<Colour::Matrix3>(&op)) {
            b.matrix(*m);
        } else if (auto* lut = std::get_if<Lut1dSpec>(&op)) {
            b.lut1d(std::move(*lut));
        } else if (auto* lut3 = std::get_if<Lut3dSpec>(&op)) {
            // A LUT that names the space it ends in is converted from there by the transform after it
            // (display code stays display code, not log codes to render a second time).
            if (lut3->target) {
                running = *lut3->target;
            } else if (static_cast<std::ptrdiff_t>(i) > lastTransform) {
                running = plan.target;
            }
            b.lut3d(std::move(*lut3));
        } else if (const auto* space = std::get_if<ColourSpace>(&op)) {
            if (Result r = addConversion(b, running, *space, prefix); !r) {
                return r;
            }
            running = *space;
        } else if (auto* pair = std::get_if<DrtPairSpec>(&op)) {
            // An exact match decides first, HDR before SDR; without one, it depends on whether the
            // target is HDR. Running then takes the chosen member's own target, so the closing
            // conversion covers any difference left.
            const bool hdr = pair->hdrTarget == plan.target ||
                             (pair->sdrTarget != plan.target && Colour::isHdr(plan.target));
            b.lut3d(std::move(hdr ? pair->hdr : pair->sdr));
            running = hdr ? pair->hdrTarget : pair->sdrTarget;
        }
    }
    return addConversion(b, running, plan.target, prefix);
}

} // namespace UlvoImageSdk::Transform::detail
