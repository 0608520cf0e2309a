/*
 * Registers the factory for uncompressed ULVORAW in MXF. The result is an UlvorawWriter that owns
 * the MxfWriter for the path.
 */
#include "DalvLib/ErrorValue.h"
#include "DalvLib/IoUtils.h"
#include "DalvLib/Output/ClipSinkFactory/ClipSinkFactory.h"
#include "DalvLib/Output/MxfWriter.h"
#include "DalvLib/Output/UlvorawWriter.h"
#include "DalvLib/ToString.h"

namespace DalvLib::Output {

namespace {

// MXF clips of uncompressed ULVORAW pictures: ".mxf" with the codec "ULVORAW uncompressed".
class UlvorawSinkFactory : public IClipSinkFactory {
public:
    std::unique_ptr<IClipSink> create(std::string_view path, std::string_view codec) const override
    {
        // Repeats the codec test of canHandle for direct callers; here a parsing exception is
        // passed on to them.
        if (fromString<Metadata::VideoCodec>(codec) != Metadata::VideoCodec::UlvorawUncompressed)
            DALV_THROW(INVALID_ARGUMENT, "Invalid video codec for UlvorawWriter: " << codec);
        return std::make_unique<UlvorawWriter>(std::make_unique<MxfWriter>(path));
    }

    // The codec must be exactly one enum value, so this factory does not compete with the other
    // ".mxf" ones. A codec text that makes fromString throw means false.
    bool canHandle(std::string_view path, std::string_view codec) const override
    {
        try {
            return !codec.empty() && IoUtils::lowerCaseExtension(path) == ".mxf" &&
                   fromString<Metadata::VideoCodec>(codec) == Metadata::VideoCodec::UlvorawUncompressed;
        } catch (...) {
            return false;
        }
    }
};

const ClipSinkFactory::Registrar kRegistration("UlvorawSinkFactory", std::make_unique<UlvorawSinkFactory>());

} // namespace

} // namespace DalvLib::Output
