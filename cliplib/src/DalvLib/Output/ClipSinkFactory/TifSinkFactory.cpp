/*
 * Registers the factory for TIFF output during static initialisation. Only an empty codec is
 * accepted, both when asked and when creating.
 */
#include "DalvLib/ErrorValue.h"
#include "DalvLib/IoUtils.h"
#include "DalvLib/Output/ClipSinkFactory/ClipSinkFactory.h"
#include "DalvLib/Output/TifWriter.h"

namespace DalvLib::Output {

namespace {

// TIFF frame files: ".tif" or ".tiff" without a codec.
class TifSinkFactory : public IClipSinkFactory {
public:
    std::unique_ptr<IClipSink> create(std::string_view path, std::string_view codec) const override
    {
        // The registry calls create only after canHandle has accepted, so this check matters for
        // callers that use the factory directly.
        if (!codec.empty())
            DALV_THROW(INVALID_ARGUMENT, "Tiff output format doesn't support any codecs");
        return std::make_unique<TifWriter>(path);
    }

    bool canHandle(std::string_view path, std::string_view codec) const override
    {
        try {
            // The extension is already in lower case, so "A.TIFF" is compared as ".tiff".
            const std::string extension = IoUtils::lowerCaseExtension(path);
            return codec.empty() && (extension == ".tif" || extension == ".tiff");
        } catch (...) {
            return false;
        }
    }
};

const ClipSinkFactory::Registrar kRegistration("TifSinkFactory", std::make_unique<TifSinkFactory>());

} // namespace

} // namespace DalvLib::Output
