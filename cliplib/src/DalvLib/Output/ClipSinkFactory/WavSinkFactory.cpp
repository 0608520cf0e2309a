/*
 * Registers the factory for WAV output during static initialisation. It accepts two spellings of
 * the extension and only an empty codec.
 */
#include "DalvLib/ErrorValue.h"
#include "DalvLib/IoUtils.h"
#include "DalvLib/Output/ClipSinkFactory/ClipSinkFactory.h"
#include "DalvLib/Output/WavWriter.h"

namespace DalvLib::Output {

namespace {

// WAV audio files, one per channel: ".wav" or ".wave" without a codec.
class WavSinkFactory : public IClipSinkFactory {
public:
    std::unique_ptr<IClipSink> create(std::string_view path, std::string_view codec) const override
    {
        // Reached with a codec only when create is called without asking canHandle first.
        if (!codec.empty())
            DALV_THROW(INVALID_ARGUMENT, "WavSink output format doesn't support any codecs, yet.");
        return std::make_unique<WavWriter>(path, 255);
    }

    // An exception from reading the extension is answered with false, which lets the registry try
    // the remaining factories.
    bool canHandle(std::string_view path, std::string_view codec) const override
    {
        try {
            const std::string extension = IoUtils::lowerCaseExtension(path);
            return codec.empty() && (extension == ".wav" || extension == ".wave");
        } catch (...) {
            return false;
        }
    }
};

const ClipSinkFactory::Registrar kRegistration("WavSinkFactory", std::make_unique<WavSinkFactory>());

} // namespace

} // namespace DalvLib::Output
