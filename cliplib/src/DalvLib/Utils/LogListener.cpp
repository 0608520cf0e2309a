#include "DalvLib/ILogListener.h"

#include <atomic>

namespace DalvLib {

namespace {
// Written on the GUI thread at start-up and shutdown, read from every library thread.
std::atomic<ILogListener*> gLogListener{nullptr};
} // namespace

ILogListener::~ILogListener() = default;

void setLogListener(ILogListener* listener) noexcept { gLogListener.store(listener, std::memory_order_release); }

void resetLogListener() noexcept { gLogListener.store(nullptr, std::memory_order_release); }

ILogListener* getLogListener() noexcept { return gLogListener.load(std::memory_order_acquire); }

} // namespace DalvLib
