#pragma once

#include "DalvLib/Result.h"

namespace DalvLib {

namespace Input {
class IClipSource;
}

// Receives the errors met on a render pipeline's own threads. Called on the thread that met the
// error, with none of the pipeline's locks held; the pipeline flushes right after it returns.
// Must not block for long: rendering waits for it.
class IAsyncErrorHandler {
public:
    virtual ~IAsyncErrorHandler();
    virtual void onError(const Result& error) = 0;
    // An error met while reading frames of source, which stays alive for the call (so a handler can tell
    // which clip failed after the clip was changed). By default onError.
    virtual void onClipError(const Result& error, const Input::IClipSource& source);
};

} // namespace DalvLib
