#pragma once

#include <QString>
#include <QStringList>

// What a recovery killed with its process leaves in a folder: the job's hidden file
// (".<name>_recovered.XXXXXX.mxf", RecoveryOutputFile) and its writer's hidden file beside it
// (".<that name>.XXXXXX"). A job is alive while its file is locked; the files of one that is not are
// removed: the writer's file was never closed, so it holds no clip, and the source it was read from is
// untouched. A job file that holds a closed clip (the process ended between the writer's close and the
// naming) is kept under the partial name instead. Touches the folder's files: never on the GUI thread.
namespace RecoveryLeftovers {

struct Swept {
    QStringList removed; // paths
    QStringList kept;    // partial paths
};

Swept sweep(const QString& folder);

} // namespace RecoveryLeftovers
