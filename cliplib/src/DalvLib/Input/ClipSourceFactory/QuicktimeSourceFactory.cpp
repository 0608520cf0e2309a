#include "DalvLib/ILogListener.h"
#include "DalvLib/Input/ClipSourceFactory/ClipSourceFactory.h"
#include "DalvLib/Input/ClipSourceFactory/TrialOpening.h"
#include "DalvLib/Input/QuicktimeSource.h"
#include "DalvLib/IoUtils.h"

#include <exception>

namespace DalvLib::Input {

namespace {

// QuickTime clips by their extension and a trial opening.
class QuicktimeSourceFactory : public IClipSourceFactory {
public:
    std::unique_ptr<IClipSource> create(std::string_view path) override { return std::make_unique<QuicktimeSource>(path); }

    bool canHandle(std::string_view path) override
    {
        std::optional<Result> refusal;
        return accepts(path, refusal);
    }
    bool accepts(std::string_view path, std::optional<Result>& refusal) override
    {
        if (IoUtils::lowerCaseExtension(path) != ".mov")
            return false;
        return trialOpens("Quicktime Source could not be created: ", refusal, [&] { QuicktimeSource trial(path); });
    }
};

const ClipSourceFactoryRegistration<QuicktimeSourceFactory> kRegistration("QuicktimeSourceFactory");

} // namespace

} // namespace DalvLib::Input
