/*
 * Builds and reads the pieces that the record conversions have in common. Writers start with
 * newElement, fill in properties and hand the finished child to append, which takes it over;
 * readers use required properties and requireSubElement. The remaining helpers convert between
 * std::vector and the SDK's array types. Callers meet two kinds of exception: DalvLib errors for
 * elements that are missing or cannot be made, and the SDK's own Result for a refused append.
 */
#include "DalvLib/Metadata/Sdk/ElementParts.h"

#include "DalvLib/ErrorValue.h"
#include "DalvLib/Sdk/SdkEnumTexts.h"

#include <UlvoImageSdk/Names.h>

namespace DalvLib::Sdk::ElementParts {

namespace Structural = UlvoImageSdk::Metadata::Structural::Properties;
namespace Types = UlvoImageSdk::Types;

ElementPtr newElement(const char* tag)
{
    ElementPtr element = UlvoImageSdk::Metadata::makeMetaElement(tag);
    if (!element) {
        // The tag may be null here, and streaming a null char pointer is undefined, hence the
        // substitute.
        DALV_THROW(UNKNOWN_ERROR, "Cannot make the metadata element '" << (tag ? tag : "") << "'.");
    }
    return element;
}

void append(Element& parent, ElementPtr child)
{
    UlvoImageSdk::Result result = parent.appendSubElement(std::move(child));
    if (!result) {
        // Thrown by value as the SDK's type, so a handler for DalvLib errors alone may not see it.
        throw result;
    }
}

void putText(Element& element, const char* name, const std::string& text)
{
    setProperty(element, name, std::strlen(name), text.data(), text.size());
}

Types::Blob toBlob(const Bytes& bytes) { return Types::Blob(bytes.data(), bytes.size()); }

Bytes fromBlob(const Types::Blob& blob) { return Bytes(blob.data(), blob.data() + blob.size()); }

Types::BlobArray toBlobArray(const std::vector<Bytes>& list)
{
    Types::BlobArray blobs;
    for (const Bytes& bytes : list) {
        // An empty entry still gets its own blob, so positions in the list and in the array match.
        blobs.append(toBlob(bytes));
    }
    return blobs;
}

std::vector<Bytes> fromBlobArray(const Types::BlobArray& blobs)
{
    std::vector<Bytes> list;
    list.reserve(blobs.size());
    for (std::size_t i = 0; i < blobs.size(); ++i) {
        list.push_back(fromBlob(blobs.at(i)));
    }
    return list;
}

Types::UInt16Array toUInt16Array(const std::vector<std::uint16_t>& values)
{
    return Types::UInt16Array(values.data(), values.size());
}

// Sizes count 16-bit values, not bytes, in both directions.
std::vector<std::uint16_t> fromUInt16Array(const Types::UInt16Array& values)
{
    return std::vector<std::uint16_t>(values.data(), values.data() + values.size());
}

// Writes all three properties whatever their values, because readColorSpace requires each of them.
ElementPtr colorSpaceElement(const char* tag, ColorSpace colorSpace)
{
    ElementPtr element = newElement(tag);
    putText(*element, Structural::colorPrimaries(), toString(colorSpace.colorPrimaries));
    putText(*element, Structural::whitePoint(), toString(colorSpace.whitePoint));
    putText(*element, Structural::transferCurve(), toString(colorSpace.transferCurve));
    return element;
}

ColorSpace readColorSpace(const Element& element)
{
    ColorSpace colorSpace;
    colorSpace.colorPrimaries = fromString<Primaries>(required<std::string>(element, Structural::colorPrimaries()));
    colorSpace.whitePoint = fromString<WhitePoint>(required<std::string>(element, Structural::whitePoint()));
    colorSpace.transferCurve = fromString<TransferCurve>(required<std::string>(element, Structural::transferCurve()));
    return colorSpace;
}

const Element* findSubElement(const Element& parent, const char* tag) { return parent.findSubElement(tag, 0); }

// The reference points into parent, so parent has to outlive its use.
const Element& requireSubElement(const Element& parent, const char* tag, const char* what)
{
    const Element* sub = parent.findSubElement(tag, 0);
    if (!sub) {
        DALV_THROW(INVALID_FORMAT, "Invalid " << what << ": '" << parent.tag() << "' has no '" << tag << "'.");
    }
    return *sub;
}

} // namespace DalvLib::Sdk::ElementParts
