#pragma once

#include <QObject>
#include <QString>

#include <functional>

// Finds out whether a path names a file or a folder on threads of its own, never the caller's: a call on a
// share that stalls holds only a probe thread. The answer is delivered on the context's thread, and not at
// all when the context went first.
namespace FileKindProbe {

enum class Kind { Missing, File, Folder };
// Called on a probe thread; must not throw.
using Function = std::function<Kind(const QString& path)>;

Kind statPath(const QString& path);

// done: the answer and how long the probe itself took.
void run(const Function& probe, const QString& path, QObject* context, std::function<void(Kind, qint64 ms)> done);

// Runs work on a probe thread; what it returns runs on the context's thread. For other calls on a file
// that may stall (resolving links). work must not throw.
void runOffThread(std::function<std::function<void()>()> work, QObject* context);

} // namespace FileKindProbe
