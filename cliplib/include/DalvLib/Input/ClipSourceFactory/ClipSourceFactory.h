#pragma once

#include "DalvLib/Input/ClipSourceFactory/IClipSourceFactory.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace DalvLib::Input {

// The process-wide registry of clip source factories, tried in ascending order of their names.
// Filled during static initialisation, read-only afterwards; create may run on several threads.
class ClipSourceFactory {
public:
    static ClipSourceFactory& instance();

    // Replaces (and destroys) a factory registered under the same name.
    void registerFactory(std::string_view name, std::unique_ptr<IClipSourceFactory> factory);

    // The first accepting factory's source, or its error; TYPE_NOT_SUPPORTED when none accepts.
    std::unique_ptr<IClipSource> create(std::string_view path);
    // As create; when none accepts, refusal holds the error of the last declined trial opening (empty when
    // no factory took the path as far as a trial).
    std::unique_ptr<IClipSource> create(std::string_view path, std::optional<Result>& refusal);

private:
    ClipSourceFactory() = default;

    std::map<std::string, std::unique_ptr<IClipSourceFactory>> mFactories;
};

// Registers a factory while static objects are built: one static object per factory source file.
template <typename Factory>
struct ClipSourceFactoryRegistration {
    explicit ClipSourceFactoryRegistration(std::string_view name)
    {
        ClipSourceFactory::instance().registerFactory(name, std::make_unique<Factory>());
    }
};

} // namespace DalvLib::Input
