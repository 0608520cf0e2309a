#include "DalvLib/Input/ClipSourceFactory/ClipSourceFactory.h"

#include "DalvLib/ErrorValue.h"

namespace DalvLib::Input {

IClipSourceFactory::~IClipSourceFactory() = default;

bool IClipSourceFactory::accepts(std::string_view path, std::optional<Result>&)
{
    return canHandle(path);
}

ClipSourceFactory& ClipSourceFactory::instance()
{
    // A function-local static: registrations from any file's static initialisation find it built.
    static ClipSourceFactory registry;
    return registry;
}

void ClipSourceFactory::registerFactory(std::string_view name, std::unique_ptr<IClipSourceFactory> factory)
{
    mFactories[std::string(name)] = std::move(factory);
}

std::unique_ptr<IClipSource> ClipSourceFactory::create(std::string_view path)
{
    std::optional<Result> refusal;
    return create(path, refusal);
}

std::unique_ptr<IClipSource> ClipSourceFactory::create(std::string_view path, std::optional<Result>& refusal)
{
    refusal.reset();
    // The first factory that accepts decides, even when its creation then fails.
    for (auto& [name, factory] : mFactories)
        if (factory && factory->accepts(path, refusal))
            return factory->create(path);
    DALV_THROW(TYPE_NOT_SUPPORTED, "Failed to create a clip source for " << path << ": file type not supported");
}

} // namespace DalvLib::Input
