#pragma once

#include <QThreadPool>

#include <memory>

// Ends a thread pool its owner goes without: waits up to waitMs for its tasks, and keeps a pool still busy
// then (a task held by a share that stopped answering) for the rest of the process, never deleted, so its
// threads end on their own when the share answers. Its tasks must refer to nothing of the owner. Any thread.
namespace PoolRetirement {

constexpr int kQuitWaitMs = 500;

void retire(std::unique_ptr<QThreadPool> pool, int waitMs = kQuitWaitMs);

} // namespace PoolRetirement
