/*
 * Turns a lookDescriptor element into a LookPlan, refusing whatever the plan's users could not
 * handle. readLook checks the element's tag and its operator list, reads the two colour spaces,
 * then passes each child of the list to readOperator, which picks a reader by tag. Those readers
 * share readFloats for float arrays and readColourSpace for nested spaces. Errors travel back as
 * Result values whose text joins the caller's prefix, the place in the look and the cause; the
 * first one ends the reading. The plan is filled as reading proceeds, so its contents count only
 * when readLook succeeds.
 */
#include "transform/look/LookReader.h"

#include "UlvoImageSdk/Names.h"
#include "metadata/ValueCast.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace UlvoImageSdk::Transform::detail {

namespace {

namespace L = Look;
namespace S = Metadata::Structural;
using Metadata::IMetaElement;
using Metadata::detail::floatsOf;
using Metadata::detail::numberProperty;
using Metadata::detail::textProperty;
using Metadata::detail::u32Property;
using Metadata::detail::uint16ArrayOf;

// With at least two points per axis, the grid step 1 / (n - 1) in readLut3d never divides by zero.
constexpr std::uint32_t kMinMeshPoints = 2;
// The upper bound also caps memory: 129³ x 3 is 6,440,067 floats for one LUT.
constexpr std::uint32_t kMaxMeshPoints = 129;
// Entries of a 1D LUT: the reflection's data length bound (12 bytes each).
constexpr std::size_t kMaxLut1dEntries = 65536;

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// For looks that are malformed: something missing, of the wrong kind or size, or out of range.
// Well-formed content that is not handled (an unknown operator, a colour space outside the
// supported set) gets ErrorCode::Unsupported instead.
Result refuse(const std::string& prefix, const std::string& what) { return Result(ErrorCode::InvalidFormat, prefix + what); }

// True for an empty vector too, so callers that need values must check the size themselves.
bool allFinite(const std::vector<float>& values)
{
    for (float v : values) {
        if (!std::isfinite(v)) {
            return false;
        }
    }
    return true;
}

// A float array property of exactly count finite values (count 0: any size).
Result readFloats(const IMetaElement& e, const char* name, std::size_t count, const std::string& where,
                  const std::string& prefix, std::vector<float>& out)
{
    SharedPtr<Metadata::IPropertyValue> value = e.property(name, std::strlen(name));
    if (!value) {
        return refuse(prefix, where + ": " + name + " is missing");
    }
    std::optional<std::vector<float>> floats = floatsOf(*value);
    if (!floats) {
        return refuse(prefix, where + ": " + name + " is not a float array");
    }
    // A count of 0 switches this check off, and an empty array then passes; readLut1d relies on
    // this and applies its own size rule afterwards.
    if (count != 0 && floats->size() != count) {
        return refuse(prefix, where + ": " + name + " holds " + std::to_string(floats->size()) + " values, " +
                                  std::to_string(count) + " expected");
    }
    if (!allFinite(*floats)) {
        return refuse(prefix, where + ": " + name + " holds a value that is not finite");
    }
    // Written only after all the checks, so a refusal leaves the caller's vector as it was.
    out = std::move(*floats);
    return Result::success();
}

// Reads saturation from the satNode child and slope, offset and power from the sopNode child; both
// children are required. The fields of cdl are filled one after another, so after a refusal it may
// be half written.
Result readCdl(const IMetaElement& e, const std::string& where, const std::string& prefix, Colour::Cdl& cdl)
{
    const IMetaElement* sat = e.findSubElement(L::Elements::satNode(), 0);
    const IMetaElement* sop = e.findSubElement(L::Elements::sopNode(), 0);
    if (!sat || !sop) {
        // When both nodes are missing, the message names satNode.
        return refuse(prefix, where + ": " + (sat ? L::Elements::sopNode() : L::Elements::satNode()) + " is missing");
    }
    const std::optional<double> saturation = numberProperty(*sat, L::Properties::cdlSaturation());
    if (!saturation) {
        return refuse(prefix, where + ": " + L::Properties::cdlSaturation() + " is missing");
    }
    // Written as a negated range so that NaN is refused as well: each comparison with NaN is
    // false, which makes the whole condition true.
    if (!(*saturation >= 0.0 && *saturation <= 4.0)) {
        return refuse(prefix, where + ": " + L::Properties::cdlSaturation() + " " + std::to_string(*saturation) +
                                  " is outside 0..4");
    }
    cdl.saturation = *saturation;
    // Pairs each property name with the field it fills, so the three arrays go through the same
    // checks. readFloats guarantees exactly three finite values, which makes the indices 0 to 2
    // below valid.
    const std::pair<const char*, Colour::Vec3*> arrays[] = {
        {L::Properties::cdlSlope(), &cdl.slope}, {L::Properties::cdlOffset(), &cdl.offset}, {L::Properties::cdlPower(), &cdl.power}};
    for (const auto& [name, target] : arrays) {
        std::vector<float> values;
        if (Result r = readFloats(*sop, name, 3, where, prefix, values); !r) {
            return r;
        }
        *target = {values[0], values[1], values[2]};
    }
    // Infinities and NaN are already ruled out by readFloats; what remains is to refuse zero and
    // negative exponents, in each of the three channels.
    for (double p : cdl.power) {
        if (!(p > 0.0)) {
            return refuse(prefix, where + ": " + L::Properties::cdlPower() + " must be above 0");
        }
    }
    return Result::success();
}

Result readMatrix(const IMetaElement& e, const std::string& where, const std::string& prefix, Colour::Matrix3& m)
{
    std::vector<float> values;
    if (Result r = readFloats(e, L::Properties::data(), 9, where, prefix, values); !r) {
        return r;
    }
    // The nine values keep the order they have in the property.
    for (int i = 0; i < 9; ++i) {
        m.m[i] = values[i];
    }
    return Result::success();
}

// Accepts any whole number of rgb entries from 2 to 65536, that is 6 to 196608 floats. Seven
// values fail the division by 3, and three values are a single entry, which is below the minimum.
Result readLut1d(const IMetaElement& e, const std::string& where, const std::string& prefix, Lut1dSpec& lut)
{
    if (Result r = readFloats(e, L::Properties::data(), 0, where, prefix, lut.rgb); !r) {
        return r;
    }
    const std::size_t n = lut.rgb.size();
    if (n % 3 != 0 || n < 6 || n > 3 * kMaxLut1dEntries) {
        return refuse(prefix, where + ": data holds " + std::to_string(n) +
                                  " values, whole rgb entries (2.." + std::to_string(kMaxLut1dEntries) + ") expected");
    }
    return Result::success();
}

// Checks the LUT's size, scaling, samples, intensity and optional target space in both modes; only
// the conversion of samples to floats depends on values. The mesh size is checked before it is
// cubed, and the sample count before anything is allocated or indexed.
Result readLut3d(const IMetaElement& e, const std::string& where, const std::string& prefix, LutValues values,
                 Lut3dSpec& lut)
{
    const std::optional<std::uint32_t> n = u32Property(e, L::Properties::meshPoints());
    if (!n) {
        return refuse(prefix, where + ": meshPoints is missing");
    }
    if (*n < kMinMeshPoints || *n > kMaxMeshPoints) {
        return refuse(prefix, where + ": meshPoints " + std::to_string(*n) + " is outside " +
                                  std::to_string(kMinMeshPoints) + ".." + std::to_string(kMaxMeshPoints));
    }
    const std::optional<std::uint32_t> scaling = u32Property(e, L::Properties::scalingFactor());
    if (!scaling) {
        return refuse(prefix, where + ": scalingFactor is missing");
    }
    // The scaling factor is a divisor below, so zero must not get through.
    if (*scaling < 1) {
        return refuse(prefix, where + ": scalingFactor must be at least 1");
    }
    const char* data = L::Properties::data();
    SharedPtr<Metadata::IPropertyValue> value = e.property(data, std::strlen(data));
    if (!value) {
        return refuse(prefix, where + ": data is missing");
    }
    const Types::UInt16Array* samples = uint16ArrayOf(*value);
    if (!samples) {
        return refuse(prefix, where + ": data is not a 16-bit array");
    }
    // At most 129³ x 3, so 64 bits never overflow.
    const std::uint64_t expected = std::uint64_t(*n) * *n * *n * 3;
    // An exact match is needed because the conversion loop reads n³ x 3 samples without further
    // bounds checks. For 33 points that is 107811 values.
    if (samples->size() != expected) {
        return refuse(prefix, where + ": data holds " + std::to_string(samples->size()) + " values, " +
                                  std::to_string(*n) + "³ x 3 = " + std::to_string(expected) + " expected");
    }
    // An absent lutIntensity keeps the default of 1 from Lut3dSpec. One that is present but not a
    // number, or outside 0..1 (NaN included), is refused rather than replaced by the default.
    if (const char* name = L::Properties::lutIntensity(); e.property(name, std::strlen(name))) {
        const std::optional<double> intensity = numberProperty(e, name);
        if (!intensity || !(*intensity >= 0.0 && *intensity <= 1.0)) {
            return refuse(prefix, where + ": lutIntensity must be a number in 0..1");
        }
        lut.intensity = static_cast<float>(*intensity);
    }
    // The LUT's own target space is optional, but if the element is there it must name a supported
    // space, or the whole look is refused. Without it, lut.target stays empty.
    if (const IMetaElement* end = e.findSubElement(L::Elements::targetColorSpace(), 0)) {
        Colour::ColourSpace space{};
        if (Result r = readColourSpace(end, where + " targetColorSpace", prefix, space); !r) {
            return r;
        }
        lut.target = space;
    }
    // Set before the Skip return, so a caller that skips the values still learns the mesh size.
    lut.meshPoints = *n;
    if (values == LutValues::Skip) {
        return Result::success();
    }
    lut.rgb.resize(samples->size());
    // A value that is the rounding of its own grid coordinate stands for that coordinate, so
    // identity parts of a LUT pass values through unchanged. Coordinates and their roundings are
    // taken once per grid index.
    const double scale = 1.0 / *scaling;
    const double step = 1.0 / (*n - 1);
    std::vector<double> coordinates(*n);
    std::vector<long> rounded(*n);
    // With 3 points and a scaling factor of 65535, index 1 has coordinate 0.5, and 32767.5 rounds
    // to 32768. A stored 32768 at that index therefore becomes exactly 0.5, where plain scaling
    // would give about 0.5000076.
    for (std::uint32_t index = 0; index < *n; ++index) {
        coordinates[index] = index * step;
        rounded[index] = std::lround(coordinates[index] * *scaling);
    }
    const std::uint16_t* in = samples->data();
    std::size_t at = 0;
    // Red is the innermost loop, which gives the red-fastest order that Lut3dSpec promises. Input
    // and output keep the same order, so one running position serves both.
    for (std::uint32_t b = 0; b < *n; ++b) {
        for (std::uint32_t g = 0; g < *n; ++g) {
            for (std::uint32_t r = 0; r < *n; ++r) {
                // Each channel is compared with the grid index of its own axis. At r = 1, g = 0, b
                // = 0 the red sample is tested against rounded[1], the green and blue samples
                // against rounded[0].
                for (const std::uint32_t index : {r, g, b}) {
                    const std::uint16_t v = in[at];
                    // A sample that is not the rounding of its own coordinate is simply scaled. It
                    // is not clamped: a sample above the scaling factor gives a value above 1.
                    lut.rgb[at++] = static_cast<float>(v == rounded[index] ? coordinates[index] : v * scale);
                }
            }
        }
    }
    return Result::success();
}

// Reads one half of a custom display rendering: the child called tag must hold a lut3d and, beside
// it, a targetColorSpace. This outer space is required, unlike the optional one inside the lut3d.
Result readDrtMember(const IMetaElement& pair, const char* tag, const std::string& where, const std::string& prefix,
                     LutValues values, Lut3dSpec& lut, Colour::ColourSpace& target)
{
    const std::string here = where + " " + tag;
    const IMetaElement* member = pair.findSubElement(tag, 0);
    if (!member) {
        return refuse(prefix, where + ": " + tag + " is missing");
    }
    const IMetaElement* lutElement = member->findSubElement(L::Elements::lut3d(), 0);
    if (!lutElement) {
        return refuse(prefix, here + ": lut3d is missing");
    }
    if (Result r = readLut3d(*lutElement, here, prefix, values, lut); !r) {
        return r;
    }
    // findSubElement's result goes in unchecked because readColourSpace itself refuses a null
    // element.
    return readColourSpace(member->findSubElement(L::Elements::targetColorSpace(), 0), here + " targetColorSpace",
                           prefix, target);
}

// Dispatches on the element's tag. Each branch stores its operator in op even when reading failed,
// so op has meaning only if the result is a success; readLook drops it otherwise.
Result readOperator(const IMetaElement& e, std::size_t index, const std::string& prefix, LutValues values,
                    LookOperator& op)
{
    const std::string tag = e.tag();
    // The index counts from 0, so the first operator in the list is reported as operator 0.
    const std::string where = "operator " + std::to_string(index) + " (" + tag + ")";
    if (tag == L::Elements::cdl()) {
        Colour::Cdl cdl;
        Result r = readCdl(e, where, prefix, cdl);
        op = cdl;
        return r;
    }
    if (tag == L::Elements::matrix()) {
        Colour::Matrix3 m;
        Result r = readMatrix(e, where, prefix, m);
        op = m;
        return r;
    }
    if (tag == L::Elements::lut1d()) {
        Lut1dSpec lut;
        Result r = readLut1d(e, where, prefix, lut);
        op = std::move(lut);
        return r;
    }
    if (tag == L::Elements::lut3d()) {
        Lut3dSpec lut;
        Result r = readLut3d(e, where, prefix, values, lut);
        // Moved, not copied, since the table can hold millions of floats.
        op = std::move(lut);
        return r;
    }
    if (tag == L::Elements::colorSpaceTransform()) {
        // customDrtLuts is looked for first, so it wins when the element holds both forms and
        // ulvoColorSpace is then not read.
        if (const IMetaElement* pair = e.findSubElement(L::Elements::customDrtLuts(), 0)) {
            DrtPairSpec drt;
            Result r = readDrtMember(*pair, L::Elements::sdrLut3d(), where, prefix, values, drt.sdr, drt.sdrTarget);
            // The HDR member is read only after the SDR one succeeded; otherwise its result would
            // overwrite the first refusal.
            if (r) {
                r = readDrtMember(*pair, L::Elements::hdrLut3d(), where, prefix, values, drt.hdr, drt.hdrTarget);
            }
            op = std::move(drt);
            return r;
        }
        if (const IMetaElement* space = e.findSubElement(L::Elements::ulvoColorSpace(), 0)) {
            Colour::ColourSpace target{};
            Result r = readColourSpace(space, where + " ulvoColorSpace", prefix, target);
            op = target;
            return r;
        }
        return refuse(prefix, where + ": holds neither ulvoColorSpace nor customDrtLuts");
    }
    return Result(ErrorCode::Unsupported, prefix + "unknown operator " + quoted(tag) + " at " + std::to_string(index));
}

} // namespace

Result readColourSpace(const IMetaElement* element, const std::string& what, const std::string& prefix,
                       Colour::ColourSpace& space)
{
    if (!element) {
        return refuse(prefix, what + " is missing");
    }
    const std::optional<std::string> p = textProperty(*element, S::Properties::colorPrimaries());
    const std::optional<std::string> w = textProperty(*element, S::Properties::whitePoint());
    const std::optional<std::string> c = textProperty(*element, S::Properties::transferCurve());
    // Built before parsing so that the message can show what was found; a property that could not
    // be read appears as a question mark.
    const std::string shown = p.value_or("?") + "/" + w.value_or("?") + "/" + c.value_or("?");
    std::optional<Colour::ColourSpace> parsed;
    if (p && w && c) {
        const auto primaries = Colour::primariesFromText(*p);
        const auto white = Colour::whitePointFromText(*w);
        const auto curve = Colour::curveFromText(*c);
        if (primaries && white && curve) {
            parsed = Colour::ColourSpace{primaries.value(), white.value(), curve.value()};
        }
    }
    // Three names that each parse can still form a combination that is not supported, so the space
    // as a whole is checked too. The null test comes first and keeps the dereference valid.
    if (!parsed || !Colour::isSupported(*parsed)) {
        return Result(ErrorCode::Unsupported, prefix + what + ": colour space " + shown + " is not supported");
    }
    // The caller's space changes only on success.
    space = *parsed;
    return Result::success();
}

Result readLook(const IMetaElement& look, const std::string& prefix, LookPlan& plan, LutValues values)
{
    if (std::strcmp(look.tag(), L::Elements::lookDescriptor()) != 0) {
        return refuse(prefix, std::string("the look must be a lookDescriptor element, not ") + quoted(look.tag()));
    }
    const IMetaElement* operators = look.findSubElement(L::Elements::operatorList(), 0);
    // An empty list is refused like a missing one, so a plan that was read successfully holds at
    // least one operator.
    if (!operators || operators->subElementCount() == 0) {
        return refuse(prefix, "the look has no operators (operatorList is missing or empty)");
    }
    if (Result r = readColourSpace(look.findSubElement(L::Elements::sourceColorSpace(), 0), "sourceColorSpace", prefix,
                                   plan.source);
        !r) {
        return r;
    }
    if (Result r = readColourSpace(look.findSubElement(L::Elements::targetColorSpace(), 0), "targetColorSpace", prefix,
                                   plan.target);
        !r) {
        return r;
    }
    // Lets a plan be reused: operators from an earlier reading would otherwise stay in front of
    // the new ones.
    plan.operators.clear();
    for (std::size_t i = 0; i < operators->subElementCount(); ++i) {
        LookOperator op;
        // The first refused operator ends the reading, leaving the earlier ones in the plan.
        // Operators are appended in list order.
        if (Result r = readOperator(*operators->subElementAt(i), i, prefix, values, op); !r) {
            return r;
        }
        plan.operators.push_back(std::move(op));
    }
    // Optional: its absence does not cause a refusal.
    plan.videoRenderingVersion = textProperty(look, L::Properties::videoRenderingVersion());
    return Result::success();
}

} // namespace UlvoImageSdk::Transform::detail
