#pragma once

#include "DalvLib/Output/IClipSink.h"

#include <memory>
#include <string_view>

namespace DalvLib::Output {

// Makes one kind of writer for an output path and a codec text. Stateless; any thread.
class IClipSinkFactory {
public:
    virtual ~IClipSinkFactory();
    // Throws ErrorValue when the writer cannot be built for this codec.
    virtual std::unique_ptr<IClipSink> create(std::string_view path, std::string_view codec) const = 0;
    // Never throws.
    virtual bool canHandle(std::string_view path, std::string_view codec) const = 0;
};

} // namespace DalvLib::Output
