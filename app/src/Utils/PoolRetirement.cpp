#include "Utils/PoolRetirement.h"

#include <QDebug>

#include <mutex>
#include <vector>

namespace PoolRetirement {

void retire(std::unique_ptr<QThreadPool> pool, int waitMs)
{
    if (!pool)
        return;
    pool->clear();
    if (pool->waitForDone(waitMs))
        return;
    qWarning() << "Work of" << pool->objectName() << "is held by a file that does not answer; it is left to end on its own";
    // Kept where it is reachable: its threads may still run when the process ends.
    static std::mutex mutex;
    static auto* kept = new std::vector<std::unique_ptr<QThreadPool>>;
    const std::lock_guard lock(mutex);
    kept->push_back(std::move(pool));
}

} // namespace PoolRetirement
