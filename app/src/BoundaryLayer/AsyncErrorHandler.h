#pragma once

#include "DalvLib/IAsyncErrorHandler.h"

#include <functional>
#include <mutex>

namespace DalvQt {

// Logs the errors of the render chain's threads at debug level and hands each to the listener, if one is
// set; called on those threads, so the listener runs there too.
class AsyncErrorHandler : public DalvLib::IAsyncErrorHandler {
public:
    using Listener = std::function<void(const DalvLib::Result& error)>;

    ~AsyncErrorHandler() override;
    void onError(const DalvLib::Result& error) override;
    // Any thread; once it returns, the listener set before is not running and is never called again.
    void setListener(Listener listener);

private:
    std::mutex mListenerMutex; // guards mListener and is held while it runs
    Listener mListener;
};

} // namespace DalvQt
