#pragma once

#include <QObject>

// The batch look export panel's colour management, shared by its dock, view and presenter.
namespace BatchLookExportEnums {
Q_NAMESPACE

enum ColorManagement : int {
    // Creative LUTs only; display rendering is left to the camera's built-in transforms.
    ULVO = 0,
    // Creative LUTs together with a custom pair of SDR and HDR display LUTs.
    CUSTOM = 1,
};
Q_ENUM_NS(ColorManagement)

} // namespace BatchLookExportEnums
