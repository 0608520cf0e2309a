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
        const std::string extension = IoUtils::lowerCaseExtension(path);
        std::error_code ec;
        if (extension != ".qrv" && extension != ".qrx" && !std::filesystem::is_directory(std::filesystem::path(path), ec))
            return false;
        return trialOpens("QRV Source could not be created: ", refusal, [&] { QrvSource trial(path, true); });
    }
};

const ClipSourceFactoryRegistration<QrvSourceFactory> kRegistration("QrvSourceFactory");

} // namespace

} // namespace DalvLib::Input
