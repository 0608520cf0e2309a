/*
 * Converts metadata records to XML text and back, with an IMetaElement as the step in between.
 * toXml builds the element with toMetaElement and serialises it; fromXml parses the text and hands
 * the element to fromMetaElement. Both templates are defined in this source, so the macro list at
 * the end decides which record types other sources can link against.
 */
#include "DalvLib/Sdk/XmlForm.h"

#include "DalvLib/ErrorValue.h"
#include "DalvLib/Sdk/MetaElementConversion.h"

#include <functional>

namespace DalvLib::Sdk {

namespace {

using UlvoImageSdk::Metadata::IMetaElement;
using ToElement = std::function<MetaElementPtr()>;

// Takes a callable so that the element is built, serialised and released inside this function.
// Empty output is treated as failure and throws, so callers do not get an empty string back.
std::string elementToXml(const ToElement& converter)
{
    MetaElementPtr element = converter();
    const UlvoImageSdk::Types::StringWrapper text = UlvoImageSdk::Metadata::to_xml(*element, false);
    element.reset();
    if (text.size() == 0) {
        DALV_THROW(UNKNOWN_ERROR, "to_xml failed");
    }
    return std::string(text.data(), text.size());
}

// The element reference is released on every path by its own destructor.
template <typename T>
T elementFromXml(std::string_view xml, const std::function<T(const IMetaElement&)>& converter)
{
    UlvoImageSdk::SharedPtr<IMetaElement> element;
    {
        const UlvoImageSdk::Result result = UlvoImageSdk::Metadata::from_xml(xml.data(), xml.size(), element);
        if (!result) {
            throw ErrorValue(ResultCode::UNKNOWN_ERROR, result.msg(), __FILE__, __LINE__);
        }
    }
    // A good result alone is not enough: the element is dereferenced next, so a null one must
    // become an error first.
    if (!element) {
        DALV_THROW(UNKNOWN_ERROR, "from_xml gave no element");
    }
    return converter(*element);
}

} // namespace

template <typename T>
std::string toXml(const T& record)
{
    return elementToXml([&record] { return toMetaElement(record); });
}

template <typename T>
T fromXml(std::string_view xml)
{
    return elementFromXml<T>(xml, [](const IMetaElement& element) { return fromMetaElement<T>(element); });
}

// A new record type needs a line in this list besides its two element conversions; without it,
// uses in other sources fail at link time.
#define DALV_XML_FORM(T)                                                                                   \
    template std::string toXml<T>(const T&);                                                               \
    template T fromXml<T>(std::string_view);

DALV_XML_FORM(UlvoRawPictureTrackDescriptor)
DALV_XML_FORM(UlvoCorePictureTrackDescriptor)
DALV_XML_FORM(UncompressedPictureTrackDescriptor)
DALV_XML_FORM(UlvoRawDecoderParameters)
DALV_XML_FORM(UlvoCoreDecoderParameters)
DALV_XML_FORM(LookDescriptor)
DALV_XML_FORM(PixelFormatConverterParameters)
DALV_XML_FORM(UlvoRawFrameCaptureSet)
DALV_XML_FORM(UlvoCoreFrameCaptureSet)
DALV_XML_FORM(UncompressedFrameCaptureSet)

#undef DALV_XML_FORM

} // namespace DalvLib::Sdk
