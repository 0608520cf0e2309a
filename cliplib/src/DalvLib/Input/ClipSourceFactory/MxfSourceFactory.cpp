/*
 * Registers a factory that claims a path when its extension is .mxf in any letter case and a
 * source can be built from it. It inherits the default open, so a successful open builds the
 * source twice: once as a trial, once to keep.
 */
#include "DalvLib/ILogListener.h"
#include "DalvLib/Input/ClipSourceFactory/ClipSourceFactory.h"
#include "DalvLib/Input/MxfSource.h"
#include "DalvLib/IoUtils.h"

#include <exception>

namespace DalvLib::Input {

namespace {

// MXF clips by their extension and a trial opening.
class MxfSourceFactory : public IClipSourceFactory {
public:
    std::unique_ptr<IClipSource> create(std::string_view path) override { return std::make_unique<MxfSource>(path); }

    bool canHandle(std::string_view path) override
    {
        if (IoUtils::lowerCaseExtension(path) != ".mxf")
            return false;
        try {
            // The trial is destroyed on return; only the constructor's success counts.
            MxfSource trial(path);
            return true;
        } catch (const std::exception& e) {
            DALV_LOG(Debug, "MXF Source could not be created: " << e.what());
            return false;
        }
    }
};

const ClipSourceFactoryRegistration<MxfSourceFactory> kRegistration("MxfSourceFactory");

} // namespace

} // namespace DalvLib::Input
