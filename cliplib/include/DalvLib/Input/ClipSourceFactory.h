#pragma once

#include "DalvLib/Input/IClipSource.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace DalvLib::Input {

class IClipSourceFactory {
public:
    virtual ~IClipSourceFactory();
    // The factory's source for the path; the source's errors pass through.
    virtual std::unique_ptr<IClipSource> create(std::string_view path) = 0;
    // Whether this factory takes the path.
    virtual bool canHandle(std::string_view path) = 0;
};

// The process-wide registry of clip source factories, tried in ascending order of their names.
// Filled during static initialisation, read-only afterwards; create may run on several threads.
class ClipSourceFactory {
public:
    static ClipSourceFactory& instance();

    // Replaces a factory registered under the same name.
    void registerFactory(std::string_view name, std::unique_ptr<IClipSourceFactory> factory);

    // The first accepting factory's source; TYPE_NOT_SUPPORTED when none accepts.
    std::unique_ptr<IClipSource> create(std::string_view path);

private:
    ClipSourceFactory() = default;

    std::map<std::string, std::unique_ptr<IClipSourceFactory>> mFactories;
};

} // namespace DalvLib::Input
