#pragma once

#include "DalvLib/Input/IClipSource.h"

#include <memory>
#include <string_view>

namespace DalvLib::Input {

// Creates one kind of clip source. Stateless; any thread.
class IClipSourceFactory {
public:
    virtual ~IClipSourceFactory();
    // The factory's source for the path; the source's errors pass through.
    virtual std::unique_ptr<IClipSource> create(std::string_view path) = 0;
    // Whether this factory takes the path: its extension test, then a trial opening.
    virtual bool canHandle(std::string_view path) = 0;
};

} // namespace DalvLib::Input
