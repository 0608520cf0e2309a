#pragma once

#include "DalvLib/IAsyncErrorHandler.h"

#include <functional>
#include <mutex>

namespace DalvQt {

// Logs the errors of the render chain's threads at debug level and hands each to the listener, if one is
// set; called on those threads, so the listener runs there too.
class AsyncErrorHandler : public DalvLib::IAsyncErrorHandler {
public:
    // source: the clip source whose frames failed to be read, alive for the call; null when the error
    // belongs to no read.
    using Listener = std::function<void(const DalvLib::Result& error, const DalvLib::Input::IClipSource* source)>;

    ~AsyncErrorHandler() override;
    void onError(const DalvLib::Result& error) override;
    void onClipError(const DalvLib::Result& error, const DalvLib::Input::IClipSource& source) override;
    // Any thread; once it returns, the listener set before is not running and is never called again.
    void setListener(Listener listener);

private:
    void tell(const DalvLib::Result& error, const DalvLib::Input::IClipSource* source);

    std::mutex mListenerMutex; // guards mListener and is held while it runs
    Listener mListener;
};

} // namespace DalvQt
