/*
 * Registers the factory for ProRes in MXF. The sink is a chain: a ProResWriter that owns the
 * MxfWriter for the path.
 */
#include "DalvLib/ErrorValue.h"
#include "DalvLib/IoUtils.h"
#include "DalvLib/MetadataUtils.h"
#include "DalvLib/Output/ClipSinkFactory/ClipSinkFactory.h"
#include "DalvLib/Output/MxfWriter.h"
#include "DalvLib/Output/ProResWriter.h"
#include "DalvLib/ToString.h"

namespace DalvLib::Output {

namespace {

// Any codec whose family is ProRes passes, so the single variants are not listed here. An
// exception from parsing the text leaves this function; canHandle turns it into false, create lets
// it through.
bool isProRes(std::string_view codec)
{
    return MetadataUtils::codecOf(fromString<Metadata::VideoCodec>(codec)) == CodecFamily::ProRes;
}

// MXF clips of ProRes pictures: ".mxf" with one of the six ProRes codec texts.
class ProResSinkFactory : public IClipSinkFactory {
public:
    std::unique_ptr<IClipSink> create(std::string_view path, std::string_view codec) const override
    {
        if (!isProRes(codec))
            DALV_THROW(INVALID_ARGUMENT, "Invalid video codec for ProResWriter: " << codec);
        return std::make_unique<ProResWriter>(std::make_unique<MxfWriter>(path), fromString<Metadata::VideoCodec>(codec));
    }

    bool canHandle(std::string_view path, std::string_view codec) const override
    {
        try {
            // The codec is parsed last, only once it is known to be present and the extension
            // fits.
            return !codec.empty() && IoUtils::lowerCaseExtension(path) == ".mxf" && isProRes(codec);
        } catch (...) {
            return false;
        }
    }
};

const ClipSinkFactory::Registrar kRegistration("ProResSinkFactory", std::make_unique<ProResSinkFactory>());

} // namespace

} // namespace DalvLib::Output
