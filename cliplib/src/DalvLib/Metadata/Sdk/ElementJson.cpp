/*
 * Turns SDK metadata elements into JSON values and compares records through that JSON. A record is
 * first converted with toMetaElement; elementToJson then walks the element, writes its properties
 * through propertyToJson and recurses into the sub-elements under their tags. toJson dumps the
 * result as text, while the equality operators compare the values directly. Small parts such as
 * InputCrop or Debayer are placed in a default UlvoRawDecoderParameters first, and the sub-element
 * that comes out is compared. Sub-elements with the same tag share one JSON key, so looks and
 * pixel masks are also compared item by item.
 */
#include "DalvLib/Sdk/JsonForm.h"

#include "DalvLib/Base64.h"
#include "DalvLib/ErrorValue.h"
#include "DalvLib/Metadata/Sdk/PropertyCastVisitor.h"
#include "DalvLib/Sdk/MetaElementConversion.h"
#include "Json/JsonParse.h"

#include <UlvoImageSdk/Names.h>

#include <charconv>
#include <cstdint>
#include <locale>
#include <sstream>
#include <string>

namespace DalvLib::Sdk {

namespace {

using UlvoImageSdk::Metadata::IMetaElement;
using UlvoImageSdk::Metadata::IPropertyValue;
using UlvoImageSdk::Metadata::detail::PropertyCastVisitor;
namespace Types = UlvoImageSdk::Types;
namespace LE = UlvoImageSdk::Look::Elements;
namespace DE = UlvoImageSdk::Transform::UlvoDecoder::Elements;
namespace RE = UlvoImageSdk::Transform::UlvoRawDecoder::Elements;

// Asks the value for a T by sending a visitor into it. On failure out keeps its old value, which
// lets propertyToJson try one type after another.
template <typename T>
bool cast(const IPropertyValue& value, T& out)
{
    PropertyCastVisitor<T> visitor;
    value.accept(visitor);
    if (!visitor.success)
        return false;
    out = std::move(visitor.value);
    return true;
}

// A float as its fixed six-place text read back: 0.1f gives 0.1, 1234.5678f gives 1234.567749.
// The classic locale and from_chars keep the separator a full stop whatever the process locale.
double sixPlaces(float value)
{
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text.setf(std::ios::fixed, std::ios::floatfield);
    text.precision(6);
    text << value;
    const std::string s = text.str();
    double out = 0.0;
    const char* begin = s.data();
    // from_chars takes no leading plus and reads "nan" and "inf" case-insensitively.
    const std::from_chars_result r = std::from_chars(begin, begin + s.size(), out);
    // Falls back to the plain widened float if the text cannot be read. Tiny values do not end up
    // here: 0.0000001f prints as 0.000000 and reads back as 0.
    if (r.ec != std::errc())
        return static_cast<double>(value);
    return out;
}

// Rows 4 to 6 append item by item, so an empty array leaves no member.
template <typename Array, typename Item>
void appendItems(json& j, const char* name, const Array& array, Item item)
{
    // j[name] creates a null on first use, and the first emplace_back turns that null into an
    // array.
    for (std::size_t i = 0; i < array.size(); ++i)
        j[name].emplace_back(item(array, i));
}

// The first cast that succeeds decides the JSON form, so the order of the branches is part of the
// result. A blob becomes one Base64 string, a blob array a list of such strings, and whatever fits
// no cast is written as the SDK's text for it.
void propertyToJson(json& j, const char* name, const IPropertyValue& value)
{
    std::int64_t integer = 0;
    float real = 0.0f;
    Types::Blob blob;
    Types::UInt16Array shorts;
    Types::FloatArray floats;
    Types::BlobArray blobs;
    if (cast(value, integer)) {
        j[name] = integer;
    } else if (cast(value, real)) {
        // Floats that agree to six decimals give the same JSON number, so records holding them
        // compare equal: 0.1234561f and 0.1234564f both become 0.123456.
        j[name] = sixPlaces(real);
    } else if (cast(value, blob)) {
        j[name] = base64Encode(blob.data(), blob.size());
    } else if (cast(value, shorts)) {
        appendItems(j, name, shorts, [](const Types::UInt16Array& a, std::size_t i) { return json(a.data()[i]); });
    } else if (cast(value, floats)) {
        appendItems(j, name, floats,
                    [](const Types::FloatArray& a, std::size_t i) { return json(sixPlaces(a.data()[i])); });
    } else if (cast(value, blobs)) {
        appendItems(j, name, blobs, [](const Types::BlobArray& a, std::size_t i) {
            const Types::Blob& b = a.at(i);
            return json(base64Encode(b.data(), b.size()));
        });
    } else {
        const Types::StringWrapper text = UlvoImageSdk::Metadata::to_string(value, false);
        // Empty text leaves no member, so a property with empty text and an absent property give
        // the same JSON.
        if (text.size() != 0)
            j[name] = std::string(text.data(), text.size());
    }
}

json jsonOf(const IMetaElement& element)
{
    json j;
    elementToJson(j, element);
    return j;
}

template <typename T>
json elementJsonOf(const T& record)
{
    // The named pointer keeps the element alive while jsonOf reads it.
    const MetaElementPtr element = toMetaElement(record);
    return jsonOf(*element);
}

template <typename T>
std::string serialise(const T& record)
{
    // dump() without arguments writes compact JSON on one line and throws when a string is not
    // valid UTF-8.
    return elementJsonOf(record).dump();
}

template <typename T>
T parseAndFail(std::string_view text)
{
    const json j = parseJson(text);
    UlvoImageSdk::SharedPtr<IMetaElement> element;
    elementFromJson(j, element);
}

// Equal here means equal JSON, not equal fields: whatever toMetaElement or elementToJson leaves
// out does not count as a difference.
template <typename T>
bool sameElementJson(const T& a, const T& b)
{
    return elementJsonOf(a) == elementJsonOf(b);
}

// The JSON value of the sub-element a record's element holds under the tag; null when there is none.
json subElementJson(const IMetaElement& parent, const char* tag)
{
    const IMetaElement* sub = parent.findSubElement(tag, 0);
    return sub ? jsonOf(*sub) : json();
}

// Lets the record conversion itself decide how a part looks. The callback fills one field of a
// default parameter record, the record becomes an element, and the sub-element under the tag is
// returned as JSON.
template <typename Set>
json rawParametersSubJson(Set set, const char* tag)
{
    UlvoRawDecoderParameters p;
    set(p);
    // Must stay in scope for the next call, which works on raw pointers into this element.
    const MetaElementPtr element = toMetaElement(p);
    return subElementJson(*element, tag);
}

// The items of a list element compared in order, each by its own JSON value.
bool sameItems(const IMetaElement& a, const IMetaElement& b)
{
    // With the counts known to be equal, the loop can index both elements by the count of a.
    if (a.subElementCount() != b.subElementCount())
        return false;
    for (std::size_t i = 0; i < a.subElementCount(); ++i) {
        const IMetaElement* ia = a.subElementAt(i);
        const IMetaElement* ib = b.subElementAt(i);
        // Two null items count as equal; a null against a real item does not.
        if (!ia || !ib) {
            if (ia != ib)
                return false;
            continue;
        }
        // The string_view makes this a comparison of characters, not of pointers. The tag is
        // tested separately because jsonOf does not contain the element's own tag: a matrix and a
        // lut1d operator both hold just a data array, so with the same nine values their JSON
        // would match.
        if (std::string_view(ia->tag()) != ib->tag() || jsonOf(*ia) != jsonOf(*ib))
            return false;
    }
    return true;
}

bool sameListElements(const IMetaElement* a, const IMetaElement* b)
{
    // Two missing lists are equal; a missing list never equals one that is there.
    if (!a || !b)
        return a == b;
    return sameItems(*a, *b);
}

} // namespace

void elementToJson(json& j, const IMetaElement& element)
{
    // Drops what j held before. A null becomes an object on the first j[name], so an element
    // without anything to write stays null rather than becoming an empty object.
    j = nullptr;
    const std::size_t properties = element.propertyCount();
    for (std::size_t i = 0; i < properties; ++i) {
        const char* name = element.propertyNameAt(i);
        const UlvoImageSdk::SharedPtr<IPropertyValue> value = element.propertyValueAt(i);
        if (name && value)
            propertyToJson(j, name, *value);
    }
    const std::size_t subElements = element.subElementCount();
    for (std::size_t i = 0; i < subElements; ++i) {
        const IMetaElement* sub = element.subElementAt(i);
        if (!sub)
            continue;
        // Siblings with the same tag use the same key and the later one replaces the earlier: of
        // two cdl elements in a list, the second remains. Comparisons that need each item go
        // through sameItems instead. The reference stays valid during the recursion, which writes
        // below member and adds no keys to j.
        json& member = j[sub->tag()];
        member = nullptr;
        elementToJson(member, *sub);
    }
}

void elementFromJson(const json&, UlvoImageSdk::SharedPtr<IMetaElement>&)
{
    DALV_THROW(NOT_IMPLEMENTED, "IMetaElement from JSON not implemented yet.");
}

// Record needs a toMetaElement overload, because serialise converts through it.
#define DALV_ELEMENT_JSON_FORM(Record)                                                          \
    template <>                                                                                 \
    std::string toJson<Record>(const Record& record)                                            \
    {                                                                                           \
        return serialise(record);                                                               \
    }                                                                                           \
    template <>                                                                                 \
    Record fromJson<Record>(std::string_view text)                                              \
    {                                                                                           \
        return parseAndFail<Record>(text);                                                      \
    }

// Compares by JSON alone. LookDescriptor is not in the list below because its operators can share
// a tag and need the item comparison as well.
#define DALV_ELEMENT_EQUALITY(Record)                                                          \
    bool operator==(const Record& a, const Record& b) { return sameElementJson(a, b); }       \
    bool operator!=(const Record& a, const Record& b) { return !(a == b); }

DALV_ELEMENT_JSON_FORM(UlvoRawPictureTrackDescriptor)
DALV_ELEMENT_JSON_FORM(UlvoCorePictureTrackDescriptor)
DALV_ELEMENT_JSON_FORM(UncompressedPictureTrackDescriptor)
DALV_ELEMENT_JSON_FORM(UlvoRawFrameCaptureSet)
DALV_ELEMENT_JSON_FORM(UlvoCoreFrameCaptureSet)
DALV_ELEMENT_JSON_FORM(UncompressedFrameCaptureSet)
DALV_ELEMENT_JSON_FORM(LookDescriptor)
DALV_ELEMENT_JSON_FORM(PixelFormatConverterParameters)

DALV_ELEMENT_EQUALITY(UlvoRawPictureTrackDescriptor)
DALV_ELEMENT_EQUALITY(UlvoCorePictureTrackDescriptor)
DALV_ELEMENT_EQUALITY(UncompressedPictureTrackDescriptor)
DALV_ELEMENT_EQUALITY(VideoPictureTrackDescriptor)
DALV_ELEMENT_EQUALITY(UlvoRawFrameCaptureSet)
DALV_ELEMENT_EQUALITY(UlvoCoreFrameCaptureSet)
DALV_ELEMENT_EQUALITY(UncompressedFrameCaptureSet)
DALV_ELEMENT_EQUALITY(VideoFrameCaptureSet)
DALV_ELEMENT_EQUALITY(PixelFormatConverterParameters)

#undef DALV_ELEMENT_JSON_FORM
#undef DALV_ELEMENT_EQUALITY

bool operator==(const LookDescriptor& a, const LookDescriptor& b)
{
    const MetaElementPtr ea = toMetaElement(a);
    const MetaElementPtr eb = toMetaElement(b);
    // The JSON covers the description, colour spaces and version, but not every operator: the
    // lists cdl A, cdl B and cdl C, cdl B both end up with a single cdl member holding B. The
    // second test compares the operators one by one and so also makes their order count.
    return jsonOf(*ea) == jsonOf(*eb) &&
           sameListElements(ea->findSubElement(LE::operatorList(), 0), eb->findSubElement(LE::operatorList(), 0));
}
bool operator!=(const LookDescriptor& a, const LookDescriptor& b) { return !(a == b); }

// The parameters sit two levels deep: they are wrapped in a Debayer of mode VQD5SW, the debayer
// sub-element is turned into JSON, and its vqd5SwParams member is what gets compared.
bool operator==(const Vqd5SwParams& a, const Vqd5SwParams& b)
{
    const auto of = [](const Vqd5SwParams& v) {
        const Debayer debayer{DebayerMode::VQD5SW, v};
        const json j = rawParametersSubJson([&](UlvoRawDecoderParameters& p) { p.debayer = debayer; }, RE::debayer());
        // j is null when the debayer element is missing or has no content, so it is tested before
        // the lookup. The result is then null, and two such values are equal.
        const auto it = j.is_object() ? j.find(RE::vqd5SwParams()) : j.end();
        return it != j.end() ? *it : json();
    };
    return of(a) == of(b);
}
bool operator!=(const Vqd5SwParams& a, const Vqd5SwParams& b) { return !(a == b); }

// A field of Debayer counts only as far as the conversion writes it into the debayer element.
bool operator==(const Debayer& a, const Debayer& b)
{
    const auto of = [](const Debayer& d) {
        return rawParametersSubJson([&](UlvoRawDecoderParameters& p) { p.debayer = d; }, RE::debayer());
    };
    return of(a) == of(b);
}
bool operator!=(const Debayer& a, const Debayer& b) { return !(a == b); }

// A crop for which no sub-element is written becomes null, and two such crops are equal.
bool operator==(const InputCrop& a, const InputCrop& b)
{
    const auto of = [](const InputCrop& c) {
        return rawParametersSubJson([&](UlvoRawDecoderParameters& p) { p.inputCrop = c; }, DE::inputCrop());
    };
    return of(a) == of(b);
}
bool operator!=(const InputCrop& a, const InputCrop& b) { return !(a == b); }

bool operator==(const OutputScaling& a, const OutputScaling& b)
{
    const auto of = [](const OutputScaling& s) {
        // The tag comes from the UlvoDecoder names, as for inputCrop, although the carrying record
        // is a UlvoRawDecoderParameters.
        return rawParametersSubJson([&](UlvoRawDecoderParameters& p) { p.outputScaling = s; }, DE::outputScaling());
    };
    return of(a) == of(b);
}
bool operator!=(const OutputScaling& a, const OutputScaling& b) { return !(a == b); }

bool operator==(const TextureGen1Override& a, const TextureGen1Override& b)
{
    const auto of = [](const TextureGen1Override& t) {
        return rawParametersSubJson([&](UlvoRawDecoderParameters& p) { p.textureGen1Override = t; },
                                    RE::textureGen1Override());
    };
    return of(a) == of(b);
}
bool operator!=(const TextureGen1Override& a, const TextureGen1Override& b) { return !(a == b); }

bool operator==(const PixelCoordinate& a, const PixelCoordinate& b)
{
    const auto of = [](const PixelCoordinate& c) {
        // The mask holds exactly this one coordinate, so no other item can replace the
        // pixelCoordinate member read below.
        const json mask = rawParametersSubJson(
            [&](UlvoRawDecoderParameters& p) { p.userPixelMask = std::vector<PixelCoordinate>{c}; },
            RE::userPixelMask());
        const auto it = mask.is_object() ? mask.find(RE::pixelCoordinate()) : mask.end();
        return it != mask.end() ? *it : json();
    };
    return of(a) == of(b);
}
bool operator!=(const PixelCoordinate& a, const PixelCoordinate& b) { return !(a == b); }

// Being no template, this overload is preferred to the operator== template of std::vector wherever
// both are found.
bool operator==(const std::vector<PixelCoordinate>& a, const std::vector<PixelCoordinate>& b)
{
    const auto element = [](const std::vector<PixelCoordinate>& mask) {
        UlvoRawDecoderParameters p;
        p.userPixelMask = mask;
        return toMetaElement(p);
    };
    // ea and eb own the elements that ma and mb point into, so they have to live until the
    // comparison is done.
    const MetaElementPtr ea = element(a);
    const MetaElementPtr eb = element(b);
    const IMetaElement* ma = ea->findSubElement(RE::userPixelMask(), 0);
    const IMetaElement* mb = eb->findSubElement(RE::userPixelMask(), 0);
    const json ja = ma ? jsonOf(*ma) : json();
    const json jb = mb ? jsonOf(*mb) : json();
    // For the masks p, q and r, q the JSON holds just q in both cases; the item comparison finds
    // the difference and makes the order of the coordinates count.
    return ja == jb && sameListElements(ma, mb);
}
bool operator!=(const std::vector<PixelCoordinate>& a, const std::vector<PixelCoordinate>& b) { return !(a == b); }

} // namespace DalvLib::Sdk
