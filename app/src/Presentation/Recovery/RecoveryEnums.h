#pragma once

#include <Qt>

// Item-model roles and row states of the recovery progress list.
namespace RecoveryEnums {

enum CustomRoles {
    PROGRESS_STATE = Qt::UserRole + 2, // ProgressState as an int
    PROGRESS = Qt::UserRole + 4,       // percent, an int from 0 to 100
};

enum ProgressState {
    NOTSTARTED = 0,
    INPROGRESS = 1,
    PAUSED = 2,
    SUCCEEDED = 3,
    FAILED = 4,
};

} // namespace RecoveryEnums
