#pragma once

#include "DalvLib/Output/ClipSinkFactory/IClipSinkFactory.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace DalvLib::Output {

// The process-wide registry of sink factories, asked in ascending order of their names. Filled during
// static initialisation, read without a lock afterwards.
class ClipSinkFactory {
public:
    static ClipSinkFactory& instance();

    // Replaces (and destroys) a factory registered under the same name.
    void registerFactory(std::string_view name, std::unique_ptr<IClipSinkFactory> factory);

    // The first accepting factory's sink, or its error; TYPE_NOT_SUPPORTED when none accepts.
    std::unique_ptr<IClipSink> create(std::string_view path, std::string_view codec);

    // One static object per factory source file registers that file's factory.
    struct Registrar {
        Registrar(std::string_view name, std::unique_ptr<IClipSinkFactory> factory);
    };

private:
    ClipSinkFactory() = default;

    std::map<std::string, std::unique_ptr<IClipSinkFactory>, std::less<>> mFactories;
};

} // namespace DalvLib::Output
