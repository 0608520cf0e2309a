#pragma once

#include <QObject>
#include <QString>

#include <functional>

// Finds out whether a path names a file or a folder, or whether a folder may be written, on threads of its
// own, never the caller's: a call on a share that stalls holds only a probe thread. The answer is delivered
// on the context's thread, and not at all when the context went first.
namespace FileKindProbe {

enum class Kind { Missing, File, Folder };
// Called on a probe thread; must not throw.
using Function = std::function<Kind(const QString& path)>;

Kind statPath(const QString& path);

// done: the answer and how long the probe itself took.
void run(const Function& probe, const QString& path, QObject* context, std::function<void(Kind, qint64 ms)> done);
// done: whether the path is a folder this user may write into.
void runWritable(const QString& path, QObject* context, std::function<void(bool writable)> done);

} // namespace FileKindProbe
