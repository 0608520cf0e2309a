#include "DalvLib/ILogListener.h"
#include "DalvLib/Input/ClipSourceFactory/ClipSourceFactory.h"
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
        if (IoUtils::lowerCaseExtension(path) != ".mov")
            return false;
        try {
            QuicktimeSource trial(path);
            return true;
        } catch (const std::exception& e) {
            DALV_LOG(Debug, "Quicktime Source could not be created: " << e.what());
            return false;
        }
    }
};

const ClipSourceFactoryRegistration<QuicktimeSourceFactory> kRegistration("QuicktimeSourceFactory");

} // namespace

} // namespace DalvLib::Input
