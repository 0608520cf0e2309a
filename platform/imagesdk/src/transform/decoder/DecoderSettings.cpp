/*
 * Checks decoder parameters and reads them into plain settings. Both checks use walk(), which
 * follows the parameter tree and its descriptor tree side by side: the structure check looks at
 * names and types, the value check at availability and limits. readDecoderSettings() reports no
 * errors and falls back to defaults, so bad input has to be refused by the checks beforehand.
 * frameValue() separately picks a per-frame value from sample or stream metadata.
 */
#include "transform/decoder/DecoderSettings.h"

#include "UlvoImageSdk/Names.h"
#include "metadata/PropertyKind.h"
#include "metadata/ValueCast.h"

#include <cmath>
#include <cstring>
#include <sstream>
#include <vector>

namespace UlvoImageSdk::Transform::detail {

namespace D = UlvoDecoder;
using Metadata::IMetaElement;
using Metadata::IPropertyValue;
using Metadata::Reflect::IEnumConstraint;
using Metadata::Reflect::ILengthConstraint;
using Metadata::Reflect::IMetaDescriptor;
using Metadata::Reflect::INumericRangeConstraint;
using Metadata::detail::numberOf;
using Metadata::detail::numberProperty;
using Metadata::detail::textOf;

namespace {

// Fractions are cut off, so 1920.7 reads as 1920.
std::uint32_t u32Or(const IMetaElement* e, const char* name, std::uint32_t fallback)
{
    if (!e) {
        return fallback;
    }
    const std::optional<double> v = numberProperty(*e, name);
    // Written as !(v >= 0) so that NaN is refused too. Converting a double outside the 32-bit
    // range would be undefined behaviour, hence the upper limit.
    if (!v || !(*v >= 0.0) || *v > 4294967295.0) {
        return fallback;
    }
    return static_cast<std::uint32_t>(*v);
}

std::optional<double> number(const IMetaElement* e, const char* name)
{
    return e ? numberProperty(*e, name) : std::nullopt;
}

// What the constraints of one descriptor say about a value.
class ConstraintCheck final : public Metadata::Reflect::ISimpleTypeConstraintVisitor {
public:
    // The value is read both as number and as text up front, since the kind of constraint is not
    // known until a visit.
    explicit ConstraintCheck(const IPropertyValue& value) : mNumber(numberOf(value)), mText(textOf(value)) {}

    void visit(const INumericRangeConstraint& c) override
    {
        numeric = true;
        // A bound that is missing or not a number becomes NaN. Comparisons with NaN are false, so
        // the value is then reported as outside the range.
        const double lo = c.minBound() ? numberOf(*c.minBound()).value_or(NAN) : NAN;
        const double hi = c.maxBound() ? numberOf(*c.maxBound()).value_or(NAN) : NAN;
        if (!mNumber || !(*mNumber >= lo && *mNumber <= hi)) {
            std::ostringstream s;
            s << "is outside " << lo << ".." << hi;
            fault = s.str();
        }
    }
    void visit(const IEnumConstraint& c) override
    {
        textual = true;
        std::string list;
        for (std::uint64_t i = 0; i < c.count(); ++i) {
            const std::optional<std::string> entry = c.valueAt(i) ? textOf(*c.valueAt(i)) : std::nullopt;
            if (entry && mText && *entry == *mText) {
                // Leaves without setting fault; the list built so far is needed only for the
                // message.
                return;
            }
            list += (i ? ", " : "") + entry.value_or("");
        }
        fault = "is not one of " + list;
    }
    void visit(const ILengthConstraint&) override {}

    // Holds the last failed constraint, or nothing when all visited ones passed.
    std::optional<std::string> fault;
    // These two record which kinds of constraint were visited, whether or not the value passed, so
    // the structure check can judge the type without the limits.
    bool numeric = false;
    bool textual = false;
    std::optional<double> mNumber;
    std::optional<std::string> mText;
};

std::string valueText(const ConstraintCheck& c)
{
    if (c.mText) {
        return "'" + *c.mText + "'";
    }
    if (c.mNumber) {
        std::ostringstream s;
        s << *c.mNumber;
        return s.str();
    }
    return "(value)";
}

// Depth first, properties before sub-elements, ending at the first problem. path collects the
// parent tags, so property b in element a is reported as "a.b". An unknown name is InvalidFormat
// in both modes; an unavailable parameter or a bad value is InvalidArgument and is reported only
// when structureOnly is false.
Result walk(const IMetaElement& e, const IMetaDescriptor& d, const std::string& path, const std::string& prefix,
            bool structureOnly)
{
    for (std::size_t i = 0; i < e.propertyCount(); ++i) {
        const char* name = e.propertyNameAt(i);
        const std::string where = path + name;
        const IMetaDescriptor* child = d.findChild(name);
        const SharedPtr<IPropertyValue> value = e.propertyValueAt(i);
        if (!child) {
            return Result(ErrorCode::InvalidFormat, prefix + "unknown parameter " + where);
        }
        // A property without a value counts as unset, but its name has already been checked.
        if (!value) {
            continue;
        }
        ConstraintCheck check(*value);
        child->visitConstraints(check);
        // A range constraint asks for a number and a list of choices for text. Limits are left to
        // the value check, so a number out of range passes here.
        if (structureOnly) {
            if ((check.numeric && !check.mNumber) || (check.textual && !check.mText)) {
                return Result(ErrorCode::InvalidFormat, prefix + "parameter " + where + " must be " +
                                                            (check.numeric ? "a number" : "a string"));
            }
            continue;
        }
        // Tested before the fault, so a parameter that cannot be used is reported as such even
        // when its value is also wrong.
        if (!child->isAvailable()) {
            return Result(ErrorCode::InvalidArgument, prefix + "parameter " + where + " is not available for this input");
        }
        if (check.fault) {
            return Result(ErrorCode::InvalidArgument,
                          prefix + "parameter " + where + " " + valueText(check) + " " + *check.fault);
        }
    }
    for (std::size_t i = 0; i < e.subElementCount(); ++i) {
        const IMetaElement* sub = e.subElementAt(i);
        // A null sub-element ends up with a null child, so the check below handles both cases and
        // sub can be dereferenced after it.
        const IMetaDescriptor* child = sub ? d.findChild(sub->tag()) : nullptr;
        if (!child) {
            return Result(ErrorCode::InvalidFormat,
                          prefix + "unknown parameter element " + path + (sub ? sub->tag() : "(null)"));
        }
        if (!structureOnly && !child->isAvailable()) {
            return Result(ErrorCode::InvalidArgument,
                          prefix + "parameter " + path + sub->tag() + " is not available for this input");
        }
        if (Result r = walk(*sub, *child, path + sub->tag() + ".", prefix, structureOnly); !r) {
            return r;
        }
    }
    return Result::success();
}

} // namespace

// Null parameters give the default crop and no overrides. Each crop field falls back by itself: an
// element with just a width keeps the default height and offsets. Whether the crop fits the frame
// is not checked here.
DecoderSettings readDecoderSettings(const IMetaElement* p, const CropRect& defaultCrop)
{
    DecoderSettings s;
    const IMetaElement* crop = p ? p->findSubElement(D::Elements::inputCrop(), 0) : nullptr;
    s.crop.width = u32Or(crop, D::Properties::displayWidthOverride(), defaultCrop.width);
    s.crop.height = u32Or(crop, D::Properties::displayHeightOverride(), defaultCrop.height);
    s.crop.x = u32Or(crop, D::Properties::displayXOffsetOverride(), defaultCrop.x);
    s.crop.y = u32Or(crop, D::Properties::displayYOffsetOverride(), defaultCrop.y);
    const IMetaElement* scaling = p ? p->findSubElement(D::Elements::outputScaling(), 0) : nullptr;
    // Presence and value are read separately. A missing width leaves targetWidth empty, which
    // later means the decoded width, while a present but unusable one such as -5 becomes 0 and is
    // not mistaken for missing.
    if (std::optional<double> w = number(scaling, D::Properties::targetWidth())) {
        s.targetWidth = u32Or(scaling, D::Properties::targetWidth(), 0);
    }
    if (std::optional<double> h = number(scaling, D::Properties::targetHeight())) {
        s.targetHeight = u32Or(scaling, D::Properties::targetHeight(), 0);
    }
    s.applyFlip = number(p, D::Properties::applyFlip()).value_or(0.0) != 0.0;
    s.applyFlop = number(p, D::Properties::applyFlop()).value_or(0.0) != 0.0;
    // Kept optional, so that "no override" stays distinct from an override of 0.
    s.kelvin = number(p, D::Properties::colorTemperatureOverride());
    s.tint = number(p, D::Properties::tintOverride());
    s.exposureIndex = number(p, D::Properties::exposureIndexOverride());
    return s;
}

// The tag is compared first because it also selects the descriptor. That descriptor is looked up
// by tag alone, so this check needs no input, unlike the value check, whose caller supplies the
// descriptor.
Result checkParameterStructure(const IMetaElement& parameters, const char* tag, const std::string& prefix)
{
    if (std::strcmp(parameters.tag(), tag) != 0) {
        return Result(ErrorCode::InvalidFormat,
                      prefix + "parameters must be a " + tag + " element, not '" + parameters.tag() + "'");
    }
    const IMetaDescriptor* generic = Metadata::Reflect::metaDescriptor(tag);
    if (!generic) {
        return Result(ErrorCode::Generic, prefix + "no descriptor for " + tag);
    }
    return walk(parameters, *generic, "", prefix, true);
}

Result checkParameterValues(const IMetaElement& parameters, const IMetaDescriptor& descriptor,
                            const std::string& prefix)
{
    return walk(parameters, descriptor, "", prefix, false);
}

// The sample's value wins over the stream's, and either element may be null. NaN and infinity
// count as missing: a NaN in the sample with 5600 in the stream gives 5600.
std::optional<double> frameValue(const IMetaElement* sample, const IMetaElement* stream, const char* name)
{
    if (std::optional<double> v = number(sample, name); v && std::isfinite(*v)) {
        return v;
    }
    if (std::optional<double> v = number(stream, name); v && std::isfinite(*v)) {
        return v;
    }
    return std::nullopt;
}

} // namespace UlvoImageSdk::Transform::detail
