/*
 * Builds the metadata elements that tests hand to the library: a picture track descriptor and the
 * parameters of the pixel format converter. Both builders store their values through one checked
 * setter, so a refused property shows up as a test failure.
 */
#include "SdkSession.h"

#include <cstring>

namespace SdkTest {

using namespace UlvoImageSdk;
namespace S = Metadata::Structural;

namespace {

void set(Metadata::IMetaElement& e, const char* name, SharedPtr<Metadata::IPropertyValue> v)
{
    // A failed ASSERT returns from this helper alone, so the builder that called it goes on with
    // its remaining properties.
    ASSERT_TRUE(e.setProperty(name, std::strlen(name), std::move(v)));
}

} // namespace

SharedPtr<Metadata::IMetaElement> makePictureDescriptor(const char* pixelFormat, std::uint32_t width,
                                                        std::uint32_t height, const char* primaries)
{
    // Stored, sampled and display size all get the same width and height, so the descriptor
    // describes a picture without cropping or scaling.
    SharedPtr<Metadata::IMetaElement> e = Metadata::makeMetaElement(S::Elements::uncompressedPictureTrackDescriptor());
    set(*e, S::Properties::storedWidth(), Metadata::makePropertyValue(width));
    set(*e, S::Properties::storedHeight(), Metadata::makePropertyValue(height));
    set(*e, S::Properties::sampledWidth(), Metadata::makePropertyValue(width));
    set(*e, S::Properties::sampledHeight(), Metadata::makePropertyValue(height));
    set(*e, S::Properties::displayWidth(), Metadata::makePropertyValue(width));
    set(*e, S::Properties::displayHeight(), Metadata::makePropertyValue(height));
    set(*e, S::Properties::sensorName(), Metadata::makePropertyValue("TEST"));
    set(*e, S::Properties::imageProcessingModel(), Metadata::makePropertyValue(""));
    set(*e, S::Properties::pixelFormat(), Metadata::makePropertyValue(pixelFormat));
    // Only the primaries vary between callers; the white point and transfer curve are fixed
    // whenever a colour space is added.
    if (primaries) {
        Metadata::IMetaElement* space = e->createSubElement(S::Elements::colorSpace());
        set(*space, S::Properties::colorPrimaries(), Metadata::makePropertyValue(primaries));
        set(*space, S::Properties::whitePoint(), Metadata::makePropertyValue(S::WhitePoint::d65()));
        set(*space, S::Properties::transferCurve(), Metadata::makePropertyValue(S::TransferCurve::bt1886()));
    }
    return e;
}

SharedPtr<Metadata::IMetaElement> makeConverterParameters(const char* target)
{
    namespace P = Transform::PixelFormatConverter;
    SharedPtr<Metadata::IMetaElement> e = Metadata::makeMetaElement(P::Elements::pixelFormatConverterParameters());
    // A null target gives a parameters element that lacks the target format property.
    if (target) {
        set(*e, P::Properties::targetPixelFormat(), Metadata::makePropertyValue(target));
    }
    return e;
}

} // namespace SdkTest
