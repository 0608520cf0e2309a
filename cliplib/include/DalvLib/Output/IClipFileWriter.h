#pragma once

#include "DalvLib/Output/IClipSink.h"

#include <string_view>

namespace DalvLib::Output {

// A sink that writes files: an output path, or for frame and channel writers a frame-number pattern.
class IClipFileWriter : public IClipSink {
public:
    ~IClipFileWriter() override;
    virtual void setPath(std::string_view path) = 0;
    virtual std::string_view path() const = 0;
};

} // namespace DalvLib::Output
