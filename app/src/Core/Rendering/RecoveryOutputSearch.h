#pragma once

#include <QString>

#include <functional>

class QObject;
class QThreadPool;

// Looks for the name of a recovered clip (RecoveryOutputName::choose) on a pool, as the folder may be on
// a share that stalls. Each name found free on disk is then offered to `inUse` on the context's thread
// (running jobs and open clips are that thread's state); a name it claims is skipped and the search goes
// on past it. `done` gets the name, or an empty one when none is free, on the context's thread; neither
// is called once the context is gone. The pool is not owned and must outlive the search.
namespace RecoveryOutputSearch {

using InUse = std::function<bool(const QString& path)>;
using Done = std::function<void(const QString& outputPath)>;

void start(QThreadPool* pool, QObject* context, const QString& folder, const QString& baseName, InUse inUse, Done done);

} // namespace RecoveryOutputSearch
