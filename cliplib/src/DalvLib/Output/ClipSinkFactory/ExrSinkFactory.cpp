/*
 * Registers the factory for OpenEXR output during static initialisation. It claims a path by its
 * extension alone and reads the codec only in create, so a bad codec ends in an exception and not
 * in a search for another factory.
 */
#include "DalvLib/IoUtils.h"
#include "DalvLib/Output/ClipSinkFactory/ClipSinkFactory.h"
#include "DalvLib/Output/ExrWriter.h"
#include "DalvLib/ToString.h"

namespace DalvLib::Output {

namespace {

// OpenEXR frame files: ".exr", with an optional codec "<compression>/<data type>" such as "exr_piz/f32".
class ExrSinkFactory : public IClipSinkFactory {
public:
    std::unique_ptr<IClipSink> create(std::string_view path, std::string_view codec) const override
    {
        auto writer = std::make_unique<ExrWriter>(path);
        if (!codec.empty()) {
            // For "exr_piz/f32" the slash is at 7, giving compression "exr_piz" and data type
            // "f32". "u16" is a known data type too, but setOutputFormat rejects it.
            const std::size_t slash = codec.find('/');
            const std::string_view compression = slash == std::string_view::npos ? codec : codec.substr(0, slash);
            const std::string_view dataType = slash == std::string_view::npos ? codec : codec.substr(slash + 1);
            const ExrCompression c = fromString<ExrCompression>(compression);
            writer->setOutputFormat(c, fromString<DataType>(dataType));
        }
        return writer;
    }

    bool canHandle(std::string_view path, std::string_view) const override
    {
        try {
            return IoUtils::lowerCaseExtension(path) == ".exr";
        } catch (...) {
            return false;
        }
    }
};

const ClipSinkFactory::Registrar kRegistration("ExrSinkFactory", std::make_unique<ExrSinkFactory>());

} // namespace

} // namespace DalvLib::Output
