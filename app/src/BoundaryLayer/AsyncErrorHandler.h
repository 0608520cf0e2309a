#pragma once

#include "DalvLib/IAsyncErrorHandler.h"

namespace DalvQt {

// Logs the errors of the render chain's threads at debug level; called on those threads.
class AsyncErrorHandler : public DalvLib::IAsyncErrorHandler {
public:
    ~AsyncErrorHandler() override;
    void onError(const DalvLib::Result& error) override;
};

} // namespace DalvQt
