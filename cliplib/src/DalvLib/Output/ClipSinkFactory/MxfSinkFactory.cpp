/*
 * Registers the factory that writes MXF without re-encoding. It accepts only an empty codec, which
 * leaves ".mxf" paths with a codec to the factories that check for theirs.
 */
#include "DalvLib/ErrorValue.h"
#include "DalvLib/IoUtils.h"
#include "DalvLib/Output/ClipSinkFactory/ClipSinkFactory.h"
#include "DalvLib/Output/MxfWriter.h"

namespace DalvLib::Output {

namespace {

// MXF clips of the source's own coded frames: ".mxf" without a codec.
class MxfSinkFactory : public IClipSinkFactory {
public:
    std::unique_ptr<IClipSink> create(std::string_view path, std::string_view codec) const override
    {
        if (!codec.empty())
            DALV_THROW(INVALID_ARGUMENT, "MxfSink output format doesn't support any codecs, yet.");
        return std::make_unique<MxfWriter>(path);
    }

    // An exception while reading the extension counts as "not mine", so the registry can go on to
    // the next factory.
    bool canHandle(std::string_view path, std::string_view codec) const override
    {
        try {
            return codec.empty() && IoUtils::lowerCaseExtension(path) == ".mxf";
        } catch (...) {
            return false;
        }
    }
};

const ClipSinkFactory::Registrar kRegistration("MxfSinkFactory", std::make_unique<MxfSinkFactory>());

} // namespace

} // namespace DalvLib::Output
