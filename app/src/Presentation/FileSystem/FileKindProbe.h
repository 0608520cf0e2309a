#pragma once

#include <QObject>
#include <QString>

#include <functional>

// Finds out whether a path names a file or a folder on the lane of the path's volume (VolumeLanes), never
// the caller's thread: a call on a share that stalls holds only that share's lane, and a share that is not
// answering is answered so at once. The answer is delivered on the context's thread, and not at all when
// the context went first.
namespace FileKindProbe {

enum class Kind { Missing, File, Folder, NotAnswering };
// Called on a lane thread; must not throw.
using Function = std::function<Kind(const QString& path)>;

Kind statPath(const QString& path);

// What is asked about: a path (its folders' links followed first, on their volumes' lanes), or a folder
// itself (its own link, too).
enum class Target { Path, Folder };

// done: the answer and how long the probe itself took.
void run(const Function& probe, const QString& path, QObject* context, std::function<void(Kind, qint64 ms)> done,
    Target target = Target::Path);

// Runs work on the lane of the path's volume; what it returns runs on the context's thread. For other
// calls on a file that may stall (resolving links). work must not throw. When the volume is not
// answering, notAnswering runs on the context's thread instead.
void runOffThread(const QString& path, std::function<std::function<void()>()> work, QObject* context,
    std::function<void()> notAnswering = {}, Target target = Target::Path);

} // namespace FileKindProbe
