/*
 * Holds the registry that picks a sink for an output path and codec. Registrar objects add
 * factories by name, and create asks each one through canHandle until one accepts.
 */
#include "DalvLib/Output/ClipSinkFactory/ClipSinkFactory.h"

#include "DalvLib/ErrorValue.h"
#include "DalvLib/Output/IClipFileWriter.h"

namespace DalvLib::Output {

IClipSink::~IClipSink() = default;
IClipFileWriter::~IClipFileWriter() = default;
IClipSinkFactory::~IClipSinkFactory() = default;

// Built on first use, so a Registrar that runs during static initialisation finds the registry
// ready whatever the order of the source files.
ClipSinkFactory& ClipSinkFactory::instance()
{
    static ClipSinkFactory registry;
    return registry;
}

void ClipSinkFactory::registerFactory(std::string_view name, std::unique_ptr<IClipSinkFactory> factory)
{
    // Registering a name again replaces the earlier factory.
    mFactories[std::string(name)] = std::move(factory);
}

std::unique_ptr<IClipSink> ClipSinkFactory::create(std::string_view path, std::string_view codec)
{
    // The first factory that accepts decides, even when its creation then fails.
    for (const auto& [name, factory] : mFactories)
        if (factory && factory->canHandle(path, codec))
            return factory->create(path, codec);
    DALV_THROW(TYPE_NOT_SUPPORTED, "Failed to create a clip sink for " << path << ": file type not supported");
}

ClipSinkFactory::Registrar::Registrar(std::string_view name, std::unique_ptr<IClipSinkFactory> factory)
{
    instance().registerFactory(name, std::move(factory));
}

} // namespace DalvLib::Output
