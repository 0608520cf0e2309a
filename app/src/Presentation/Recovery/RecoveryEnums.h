#pragma once

#include <QObject>

// Item-model roles and row states of the recovery progress list.
namespace RecoveryEnums {
Q_NAMESPACE

enum CustomRoles {
    OUTPUT_PATH = Qt::UserRole,        // QString
    SOURCE_PATH = Qt::UserRole + 1,    // QString
    PROGRESS_STATE = Qt::UserRole + 2, // ProgressState as an int
    FRAME_COUNT = Qt::UserRole + 3,    // int, -1
    PROGRESS = Qt::UserRole + 4,       // percent, an int from 0 to 100 (-1 before the first frame)
    SPEED = Qt::UserRole + 5,          // int, frames per second
    KEPT_PATH = Qt::UserRole + 6,      // QString, the file that keeps an aborted job's frames
    FRAMES_WRITTEN = Qt::UserRole + 7, // qulonglong, frames the job has written so far
};
Q_ENUM_NS(CustomRoles)

enum ProgressState : quint8 {
    NOTSTARTED = 0,
    INPROGRESS = 1,
    PAUSED = 2,
    SUCCEEDED = 3,
    FAILED = 4,
    PARTIAL = 5, // aborted; the frames written so far are kept (KEPT_PATH)
};
Q_ENUM_NS(ProgressState)

} // namespace RecoveryEnums
