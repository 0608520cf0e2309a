#pragma once

#include "CrashReporting/CrashReporter.h"
#include "Managers/VulkanLibraryInitializer.h"

#include <QObject>

class QMainWindow;

// The composition root: brings up the process-wide services on construction, creates the boundary
// layer in build and the feature managers in setup, and takes everything down on destruction.
class IApplicationBuilder : public QObject {
    Q_OBJECT
public:
    explicit IApplicationBuilder(QObject* parent = nullptr);
    ~IApplicationBuilder() override;

    virtual void build() = 0;
    void setup(QMainWindow* mainWindow);
    // Shows the welcome box 500 ms later unless this version was welcomed already; the version
    // counts as welcomed however the box is left.
    void checkWelcomeVersion(QMainWindow* mainWindow);

    static constexpr int kWelcomeDelayMs = 500;

private:
    // Destroyed in reverse: crash reporting closes before the Vulkan library is released.
    VulkanLibraryInitializer mVulkanLibraryInitializer;
    CrashReporter mCrashReporter;
};
