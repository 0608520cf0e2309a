#include "DalvLib/ILogListener.h"
#include "DalvLib/Input/ClipSourceFactory/ClipSourceFactory.h"
#include "DalvLib/Input/ClipSourceFactory/TrialOpening.h"
#include "DalvLib/Input/QrvSource.h"
#include "DalvLib/IoUtils.h"

#include <exception>
#include <filesystem>
#include <system_error>

namespace DalvLib::Input {

namespace {

// Frame files and folders of them.
class QrvSourceFactory : public IClipSourceFactory {
public:
    std::unique_ptr<IClipSource> create(std::string_view path) override
    {
        return std::make_unique<QrvSource>(path, false);
    }

    bool canHandle(std::string_view path) override
    {
        std::optional<Result> refusal;
        return accepts(path, refusal);
    }
    bool accepts(std::string_view path, std::optional<Result>& refusal) override
    {
        if (!named(path))
            return false;
        return trialOpens("QRV Source could not be created: ", refusal, [&] { QrvSource trial(path, true); });
    }
    // The trial opening is the source (it says once when its first frames are skipped).
    std::unique_ptr<IClipSource> open(std::string_view path, std::optional<Result>& refusal) override
    {
        if (!named(path))
            return nullptr;
        return trialSource("QRV Source could not be created: ", refusal,
                           [&] { return std::make_unique<QrvSource>(path, false); });
    }

private:
    // A frame file, or a folder (of frame files, as the trial opening finds).
    static bool named(std::string_view path)
    {
        const std::string extension = IoUtils::lowerCaseExtension(path);
        std::error_code ec;
        return extension == ".qrv" || extension == ".qrx" || std::filesystem::is_directory(std::filesystem::path(path), ec);
    }
};

const ClipSourceFactoryRegistration<QrvSourceFactory> kRegistration("QrvSourceFactory");

} // namespace

} // namespace DalvLib::Input
