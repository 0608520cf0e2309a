/*
 * Registers a factory for .mov paths whose trial opening is also the source it returns, so opening
 * through the registry builds it once. canHandle calls accepts, which calls open.
 */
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
        // The source built for this answer is discarded at once. The override of open below is
        // essential: the inherited one calls accepts, and the two would call each other without
        // end.
        return open(path, refusal) != nullptr;
    }
    // The trial opening is the source.
    std::unique_ptr<IClipSource> open(std::string_view path, std::optional<Result>& refusal) override
    {
        // Another extension declines without touching refusal, so a reason left by an earlier
        // factory survives.
        if (IoUtils::lowerCaseExtension(path) != ".mov")
            return nullptr;
        return trialSource("Quicktime Source could not be created: ", refusal, [&] { return std::make_unique<QuicktimeSource>(path); });
    }
};

const ClipSourceFactoryRegistration<QuicktimeSourceFactory> kRegistration("QuicktimeSourceFactory");

} // namespace

} // namespace DalvLib::Input
