#pragma once

#include "DalvLib/Input/IClipSource.h"
#include "DalvLib/Result.h"

#include <memory>
#include <optional>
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
    // As canHandle; a path that passed the extension test but failed the trial opening leaves the trial's
    // error in refusal. The default asks canHandle and leaves refusal alone.
    virtual bool accepts(std::string_view path, std::optional<Result>& refusal);
    // The source for a path the factory takes, from one opening of it: a factory whose trial opening
    // builds the source hands that source on. Null when it declines, refusal as accepts leaves it; the
    // source's errors pass through. The default asks accepts, then create.
    virtual std::unique_ptr<IClipSource> open(std::string_view path, std::optional<Result>& refusal);
};

} // namespace DalvLib::Input
