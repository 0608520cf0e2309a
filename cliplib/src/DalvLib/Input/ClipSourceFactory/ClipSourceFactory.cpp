/*
 * Keeps named factories in one process-wide registry and asks them in turn to open a path. The
 * first non-null source ends the search; if none comes, the search throws TYPE_NOT_SUPPORTED. A
 * factory that declines may leave its reason in refusal for the caller.
 */
#include "DalvLib/Input/ClipSourceFactory/ClipSourceFactory.h"

#include "DalvLib/ErrorValue.h"

namespace DalvLib::Input {

IClipSourceFactory::~IClipSourceFactory() = default;

bool IClipSourceFactory::accepts(std::string_view path, std::optional<Result>&)
{
    return canHandle(path);
}

std::unique_ptr<IClipSource> IClipSourceFactory::open(std::string_view path, std::optional<Result>& refusal)
{
    // An exception from create is not caught here or in the registry's loop, so it ends the
    // search.
    return accepts(path, refusal) ? create(path) : nullptr;
}

ClipSourceFactory& ClipSourceFactory::instance()
{
    // A function-local static: registrations from any file's static initialisation find it built.
    static ClipSourceFactory registry;
    return registry;
}

void ClipSourceFactory::registerFactory(std::string_view name, std::unique_ptr<IClipSourceFactory> factory)
{
    // Registering a name again replaces the earlier factory.
    mFactories[std::string(name)] = std::move(factory);
}

std::unique_ptr<IClipSource> ClipSourceFactory::create(std::string_view path)
{
    std::optional<Result> refusal;
    return create(path, refusal);
}

std::unique_ptr<IClipSource> ClipSourceFactory::create(std::string_view path, std::optional<Result>& refusal)
{
    // Clears a reason left from an earlier call. A returned source does not mean refusal is empty,
    // since a factory asked before may have declined.
    refusal.reset();
    // The first factory that accepts decides, even when its creation then fails.
    for (auto& [name, factory] : mFactories)
        if (factory)
            if (std::unique_ptr<IClipSource> source = factory->open(path, refusal))
                return source;
    DALV_THROW(TYPE_NOT_SUPPORTED, "Failed to create a clip source for " << path << ": file type not supported");
}

} // namespace DalvLib::Input
