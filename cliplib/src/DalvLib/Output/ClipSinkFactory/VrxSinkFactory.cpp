/*
 * Registers the factory for VRX-coded ULVORAW in MXF. The result is a VrxWriter that owns the
 * MxfWriter for the path.
 */
#include "DalvLib/ErrorValue.h"
#include "DalvLib/IoUtils.h"
#include "DalvLib/Output/ClipSinkFactory/ClipSinkFactory.h"
#include "DalvLib/Output/MxfWriter.h"
#include "DalvLib/Output/VrxWriter.h"
#include "DalvLib/ToString.h"

namespace DalvLib::Output {

namespace {

// MXF clips of Vrx-coded ULVORAW pictures: ".mxf" with the codec "ULVORAW VRX".
class VrxSinkFactory : public IClipSinkFactory {
public:
    std::unique_ptr<IClipSink> create(std::string_view path, std::string_view codec) const override
    {
        // Guards direct calls; through the registry, canHandle has already compared the codec with
        // the same value.
        if (fromString<Metadata::VideoCodec>(codec) != Metadata::VideoCodec::UlvorawVrx)
            DALV_THROW(INVALID_ARGUMENT, "Invalid video codec for VrxWriter: " << codec);
        return std::make_unique<VrxWriter>(std::make_unique<MxfWriter>(path));
    }

    // The extension is tested before the codec is parsed, and any exception on the way means
    // false, so that the registry's search is not cut short by a codec meant for another factory.
    bool canHandle(std::string_view path, std::string_view codec) const override
    {
        try {
            return !codec.empty() && IoUtils::lowerCaseExtension(path) == ".mxf" &&
                   fromString<Metadata::VideoCodec>(codec) == Metadata::VideoCodec::UlvorawVrx;
        } catch (...) {
            return false;
        }
    }
};

const ClipSinkFactory::Registrar kRegistration("VrxSinkFactory", std::make_unique<VrxSinkFactory>());

} // namespace

} // namespace DalvLib::Output
