/*
 * Clones the input's descriptor, removes the dropped properties and overwrites what decoding
 * changed. The flag ok runs through the writes: after a first failure the later puts are skipped,
 * and an empty pointer is returned in place of the half-written clone. The pixel aspect ratio is
 * the input's, scaled by the picture's factor and reduced.
 */
#include "transform/decoder/OutputDescriptor.h"

#include "UlvoImageSdk/Names.h"
#include "metadata/IgnoringVisitor.h"

#include <cstring>
#include <numeric>

namespace UlvoImageSdk::Transform::detail {

namespace S = Metadata::Structural;
using Metadata::IMetaElement;
using Metadata::makePropertyValue;

namespace {

// False for a null value as well as for a refused setProperty, so a failed makePropertyValue ends
// the ok chain too.
bool put(IMetaElement& e, const char* name, SharedPtr<Metadata::IPropertyValue> value)
{
    return value && static_cast<bool>(e.setProperty(name, std::strlen(name), std::move(value)));
}

// The pixel aspect ratio the input carries (a rational, else 1:1).
class RationalRead final : public Metadata::detail::IgnoringVisitor {
public:
    using IgnoringVisitor::visit;
    std::int64_t n = 1;
    std::int64_t d = 1;
    void visit(const Types::Rational& r) override
    {
        // A zero or negative term leaves 1:1, which keeps both terms positive for the unsigned
        // casts and the gcd.
        if (r.numerator > 0 && r.denominator > 0) {
            n = r.numerator;
            d = r.denominator;
        }
    }
};

constexpr const char* kPixelAspectRatio = "pixelAspectRatio";

} // namespace

SharedPtr<IMetaElement> makeDecodedDescriptor(const IMetaElement& input, const DecodedPicture& p,
                                              const std::vector<const char*>& drop)
{
    SharedPtr<IMetaElement> out = input.clone(S::Elements::uncompressedPictureTrackDescriptor());
    if (!out) {
        return {};
    }
    // Runs before the writes, so a dropped name that is also written below comes back with its
    // decoded value.
    for (const char* name : drop) {
        out->removeProperty(name, std::strlen(name));
    }
    const std::pair<const char*, std::uint32_t> geometry[] = {
        {S::Properties::storedWidth(), p.width},    {S::Properties::storedHeight(), p.height},
        {S::Properties::sampledXOffset(), 0},       {S::Properties::sampledYOffset(), 0},
        {S::Properties::sampledWidth(), p.width},   {S::Properties::sampledHeight(), p.height},
        {S::Properties::displayXOffset(), 0},       {S::Properties::displayYOffset(), 0},
        {S::Properties::displayWidth(), p.width},   {S::Properties::displayHeight(), p.height},
    };
    bool ok = true;
    for (const auto& [name, value] : geometry) {
        ok = ok && put(*out, name, makePropertyValue(value));
    }
    // An input's own start frame survives; 0 is filled in only when it had none or drop removed
    // it.
    if (!out->property(S::Properties::clipStartFrameNumber(), std::strlen(S::Properties::clipStartFrameNumber()))) {
        ok = ok && put(*out, S::Properties::clipStartFrameNumber(), makePropertyValue(std::uint32_t(0)));
    }
    if (!out->property(S::Properties::sensorName(), std::strlen(S::Properties::sensorName()))) {
        ok = ok && put(*out, S::Properties::sensorName(), makePropertyValue(""));
    }
    ok = ok && put(*out, S::Properties::pixelFormat(),
                   makePropertyValue(p.mono ? S::PixelFormat::monochrome_float() : S::PixelFormat::rgb_float_interleaved()));
    ok = ok && put(*out, S::Properties::exposureIndex(), makePropertyValue(p.exposureIndex));
    ok = ok && put(*out, S::Properties::flip(), makePropertyValue(p.flip));
    ok = ok && put(*out, S::Properties::flop(), makePropertyValue(p.flop));

    RationalRead par;
    if (SharedPtr<Metadata::IPropertyValue> v = input.property(kPixelAspectRatio, std::strlen(kPixelAspectRatio))) {
        v->accept(par);
    }
    // Both factors stay below 2^48, so the products fit.
    std::uint64_t n = std::uint64_t(par.n) * p.parNumerator;
    // Example: a 2:1 input doubled in width at the same height has the factor 1:2, so n = 2, d =
    // 2, g = 2 and 1:1 is written.
    std::uint64_t d = std::uint64_t(par.d) * p.parDenominator;
    const std::uint64_t g = std::gcd(n, d);
    n /= g;
    d /= g;
    // Rational takes signed 64-bit terms. Halving both keeps the ratio but for the lost low bits;
    // a small d can reach 0 that way, hence the max with 1.
    while (n > INT64_MAX || d > INT64_MAX) {
        n >>= 1;
        d >>= 1;
    }
    ok = ok && put(*out, kPixelAspectRatio,
                   makePropertyValue(Types::Rational(static_cast<std::int64_t>(n), static_cast<std::int64_t>(std::max<std::uint64_t>(d, 1)))));

    IMetaElement* space = out->findSubElement(S::Elements::colorSpace(), 0);
    if (!space) {
        space = out->createSubElement(S::Elements::colorSpace());
    }
    ok = ok && space && put(*space, S::Properties::colorPrimaries(), makePropertyValue(Colour::primariesText(p.space.primaries))) &&
         put(*space, S::Properties::whitePoint(), makePropertyValue(Colour::whitePointText(p.space.white))) &&
         put(*space, S::Properties::transferCurve(), makePropertyValue(Colour::curveText(p.space.curve)));
    return ok ? out : SharedPtr<IMetaElement>();
}

} // namespace UlvoImageSdk::Transform::detail
