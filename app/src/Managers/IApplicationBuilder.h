#pragma once

#include "CrashReporting/CrashReporter.h"
#include "Managers/VulkanLibraryInitializer.h"

#include <QByteArray>
#include <QMetaMethod>
#include <QObject>

#include <memory>
#include <vector>

class ClipManager;
class IRenderWrapperAdapter;
class RenderEngine;
class QMainWindow;

namespace DalvQt {
class ClipInfoFactory;
class ClipSettingsModelHandler;
class ClipSourceCache;
class GpuDeviceHandler;
class IClipCache;
class ISdkAdapter;
class MetadataItemModelHandler;
class RenderChainHandler;
class SdkConfigHandler;
class SettingsParameterizer;
class SnapshotHandler;
class ViewerSink;
} // namespace DalvQt

// The composition root: brings up the process-wide services on construction, creates the boundary
// layer in build and the feature managers in setup, and takes everything down on destruction. Every
// object it creates lives on the GUI thread; the QObjects are its children and go in creation order.
class IApplicationBuilder : public QObject {
    Q_OBJECT
public:
    // One signal-slot connection made by setup.
    struct Wiring {
        const QObject* sender = nullptr;
        QMetaMethod signal;
        const QObject* receiver = nullptr;
        // "Class::slot" as written in the connection.
        QByteArray slot;
        Qt::ConnectionType type = Qt::AutoConnection;
        QMetaObject::Connection connection;
    };

    explicit IApplicationBuilder(QObject* parent = nullptr);
    ~IApplicationBuilder() override;

    virtual void build() = 0;
    // Creates the managers, lets each build into the window, connects them, asks for the default clip
    // and posts the welcome check. Relies on every member build fills.
    void setup(QMainWindow* mainWindow);
    // Shows the welcome box 500 ms later unless this version was welcomed already; the version
    // counts as welcomed however the box is left.
    void checkWelcomeVersion(QMainWindow* mainWindow);

    // The connections setup made, in the order it made them.
    const std::vector<Wiring>& wirings() const { return mWirings; }
    // How often setup asked the clip manager for the default clip.
    int defaultClipRequests() const { return mDefaultClipRequests; }
    // The viewer's sink, once built (its frames and presents).
    DalvQt::ViewerSink* viewerSink() const { return mViewerSink.get(); }

    static constexpr int kWelcomeDelayMs = 500;

protected:
    // Build steps around the clip cache and the SDK adapter, which each builder chooses: the clip source
    // cache first, then (after those two) the handlers, the render wrapper, the viewer sink and the
    // render chain.
    void buildClipSourceCache();
    void buildAfterAdapter();
    // The first step of teardown, before anything else goes: ends the recovery jobs (their frames kept),
    // which use the clip cache, the clip source cache's state and the engine. An engine whose job a stalled
    // file system holds is let go of, to end with the process. Once; any later call does nothing.
    void endRecoveries();

    template <typename Sender, typename Signal, typename Receiver, typename Slot>
    void wire(Sender* sender, Signal signal, Receiver* receiver, Slot slot, const char* slotName,
        Qt::ConnectionType type = Qt::AutoConnection);

    std::shared_ptr<DalvQt::IClipCache> mClipCache;
    DalvQt::ISdkAdapter* mSdkAdapter = nullptr;
    DalvQt::ClipInfoFactory* mClipInfoFactory = nullptr;
    DalvQt::SdkConfigHandler* mSdkConfigHandler = nullptr;
    DalvQt::ClipSettingsModelHandler* mClipSettingsModelHandler = nullptr;
    DalvQt::SettingsParameterizer* mSettingsParameterizer = nullptr;
    DalvQt::RenderChainHandler* mRenderChainHandler = nullptr;
    std::shared_ptr<DalvQt::ViewerSink> mViewerSink;
    DalvQt::GpuDeviceHandler* mGpuDeviceHandler = nullptr;
    DalvQt::SnapshotHandler* mSnapshotHandler = nullptr;
    IRenderWrapperAdapter* mRenderWrapper = nullptr;
    DalvQt::MetadataItemModelHandler* mMetadataItemModelHandler = nullptr;
    DalvQt::ClipSourceCache* mClipSourceCache = nullptr;
    ClipManager* mClipManager = nullptr;

private:
    // Destroyed in reverse: crash reporting closes before the Vulkan library is released, then the
    // viewer sink and the clip cache are let go, then the children.
    VulkanLibraryInitializer mVulkanLibraryInitializer;
    CrashReporter mCrashReporter;
    std::vector<Wiring> mWirings;
    int mDefaultClipRequests = 0;
    RenderEngine* mRenderEngine = nullptr; // child, made by setup
    bool mRecoveriesEnded = false;
};

template <typename Sender, typename Signal, typename Receiver, typename Slot>
void IApplicationBuilder::wire(
    Sender* sender, Signal signal, Receiver* receiver, Slot slot, const char* slotName, Qt::ConnectionType type)
{
    Wiring wiring;
    wiring.sender = sender;
    wiring.signal = QMetaMethod::fromSignal(signal);
    wiring.receiver = receiver;
    wiring.slot = slotName;
    wiring.type = type;
    wiring.connection = connect(sender, signal, receiver, slot, type);
    mWirings.push_back(wiring);
}
