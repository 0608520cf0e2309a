/*
 * Feeds the scopes panel: frames come from the viewer's sink or from the camera log tap, are
 * wrapped for measuring and offered to a worker, whose results return to the presenter on the GUI
 * thread. What is listened to follows from three things, the dock being visible, a clip being
 * shown and the chosen source; refreshListening() is called when one of them changes. Frame memory
 * is shared with its producer, not copied. Display names and weights, and the latest result, cross
 * threads under a mutex each. init() builds the panel and the worker; the slots that may run
 * earlier check for them.
 */
#include "Managers/ScopesManager.h"

#include "BoundaryLayer/ViewerSink.h"
#include "Core/Clip/IClipInfo.h"
#include "Presentation/Dock/DockPlacement.h"
#include "Presentation/Scopes/ScopeFrame.h"
#include "Presentation/Scopes/ScopesModel.h"
#include "Presentation/Scopes/ScopesPresenter.h"
#include "Presentation/Scopes/ScopesView.h"
#include "Presentation/Scopes/ScopesWorker.h"
#include "Utils/ColorSpaceText.h"

#include "DalvLib/Transform/LogSignalTap.h"

#include <DalvAnalysis/LogCurve.h>
#include <Metal/Buffer.h>
#include <DalvAnalysis/LumaWeights.h>

#include <QDebug>
#include <QDockWidget>
#include <QFileDialog>
#include <QMainWindow>
#include <QMetaObject>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace {


// The primaries whose luma weights the waveform of a viewing colour space uses, and their white.
struct LumaPrimaries {
    const char* primaries;
    const char* white;
};

// The choice goes by the encoding: the P3-limited variants of Rec.2100 count as Rec.2020, not as
// P3. The DCI spaces differ only in their white, which changes the weights as well. Any space not
// listed falls back to Rec.709 with D65.
LumaPrimaries lumaPrimariesOf(DalvQt::Types::ColorSpace space)
{
    switch (space) {
    case DalvQt::Types::ColorSpace::Video_REC2020:
    case DalvQt::Types::ColorSpace::Video_REC2100_PQ:
    case DalvQt::Types::ColorSpace::Video_REC2100_HLG:
    case DalvQt::Types::ColorSpace::Video_REC2100_PQ_P3_limited:
    case DalvQt::Types::ColorSpace::Video_REC2100_HLG_P3_limited:
        return {"Rec.2020", "D65"};
    case DalvQt::Types::ColorSpace::Video_P3_DCI_DCI:
        return {"P3", "DCI"};
    case DalvQt::Types::ColorSpace::Video_P3_DCI_D60:
        return {"P3", "D60"};
    case DalvQt::Types::ColorSpace::Video_P3_DCI_D65:
    case DalvQt::Types::ColorSpace::Video_P3_PQ_D65:
    case DalvQt::Types::ColorSpace::Video_P3_HLG_D65:
        return {"P3", "D65"};
    default:
        return {"Rec.709", "D65"};
    }
}

// The bytes of a frame the viewer showed, where the host can read them: host memory as it is, a Metal buffer
// through its shared storage. Nothing for device-only memory.
std::optional<DalvLib::ByteView<const std::uint8_t>> hostBytesOf(const DalvLib::IMemBlock& image)
{
    if (image.platform() == DalvLib::Platform::CPU)
        return image.constData();
    if (image.platform() == DalvLib::Platform::Metal) {
        auto* buffer = static_cast<MTL::Buffer*>(image.nativeHandle());
        // Only shared storage is taken, since a private buffer has no contents the CPU can read.
        if (buffer == nullptr || buffer->storageMode() != MTL::StorageMode::Shared || buffer->contents() == nullptr)
            return std::nullopt;
        // The size is that of the whole buffer, which may be larger than the picture; width,
        // height and pitch come from the frame's metadata.
        return DalvLib::ByteView<const std::uint8_t>{
            static_cast<const std::uint8_t*>(buffer->contents()), static_cast<std::size_t>(buffer->length())};
    }
    return std::nullopt;
}

} // namespace

// The names start as Rec.709, so frames shown before the first colour space change are labelled
// too.
ScopesManager::ScopesManager(
    std::shared_ptr<DalvQt::ViewerSink> sink, std::shared_ptr<DalvLib::Sdk::LogSignalTap> logTap, QObject* parent)
    : QObject(parent)
    , mSink(std::move(sink))
    , mLogTap(std::move(logTap))
{
    mColourSpaceName = DalvQt::Types::colorSpaceDisplayName(DalvQt::Types::ColorSpace::Video_REC709);
    mLumaName = QStringLiteral("Rec.709");
    // One thread writes the images, so saves run one after another.
    mSavePool.setMaxThreadCount(1);
}

// The order matters: the listeners hold a plain pointer to the worker, so they are taken off
// before it is destroyed. The last wait lets a save already begun finish its file.
ScopesManager::~ScopesManager()
{
    stopListening();
    mWorker.reset();
    mSavePool.waitForDone();
}

// The dock doubles as the mark that the panel was built, so a second call returns at once.
void ScopesManager::init(QMainWindow* mainWindow)
{
    if (mDock)
        return;
    mModel = new ScopesModel(this);
    mView = new ScopesView(mainWindow);
    mPresenter = new ScopesPresenter(mModel, mView, this);
    mWorker = std::make_unique<ScopesWorker>([this](ScopesResult result) { deliver(std::move(result)); });
    // The first settings are handed over directly, as settingsChanged is connected further down
    // and tells only of later changes.
    mWorker->setSettings(mModel->settings());

    mDock = new QDockWidget(tr("Scopes"), mainWindow);
    mDock->setObjectName(QStringLiteral("ScopesDock"));
    mDock->setWidget(mView);
    DockPlacement::place(mDock, mainWindow, Qt::AllDockWidgetAreas, Qt::BottomDockWidgetArea);
    // Starts hidden, and refreshListening() does not listen for a hidden dock, so the scopes take
    // no frames until they are opened.
    mDock->hide();

    connect(mModel, &ScopesModel::settingsChanged, this, [this](const ScopesSettings& settings) {
        mWorker->setSettings(settings);
        refreshListening();
    });
    // The dock itself is asked instead of using the signal's argument, because the signal also
    // fires when a tabbed dock loses or gains its tab. Hiding the dock also ends the area tool,
    // whose switch lies in the hidden view, and the viewer side is told explicitly.
    connect(mDock, &QDockWidget::visibilityChanged, this, [this](bool) {
        refreshListening();
        if (!mDock->isVisible() && mView->areaToolChecked()) {
            mView->setAreaToolChecked(false);
            emit areaToolChanged(false);
        }
    });
    connect(mView, &ScopesView::areaToolToggled, this, &ScopesManager::areaToolChanged);
    connect(mView, &ScopesView::saveImageRequested, this, &ScopesManager::onSaveImageRequested);
    showMessage(tr("No clip is shown."));
}

// Messages take the way of the results, through the worker. Before init() they are dropped.
void ScopesManager::showMessage(const QString& message)
{
    if (mWorker)
        mWorker->showMessage(message);
}

// Updates the clip's flags, the worker and the caption first and chooses the source last, so a
// first frame asked for by refreshListening() meets the new clip's state. A null clip clears the
// caption.
void ScopesManager::onActiveClipInfoChanged(const IClipInfo* clipInfo)
{
    mHasClip = clipInfo != nullptr;
    // ProRes clips carry no camera log signal, so the Log source is offered for the others only.
    mClipHasLog = clipInfo != nullptr && !clipInfo->isProRes();
    if (mWorker)
        mWorker->measureNextAtOnce();
    if (mView)
        mView->setLogAvailable(mClipHasLog);
    if (mPresenter) {
        ScopesPresenter::CaptionClip caption;
        if (clipInfo != nullptr) {
            caption.name = clipInfo->clipName();
            caption.startFrameNumber = clipInfo->startFrameNumber();
            caption.dropFrame = clipInfo->staticMetadata().projectRate.dropframe;
            caption.frameRate = clipInfo->frameRate();
        }
        mPresenter->setCaptionClip(caption);
    }
    if (!mHasClip)
        showMessage(tr("No clip is shown."));
    refreshListening();
}

void ScopesManager::onClipRefused(QString, QString)
{
    mHasClip = false;
    showMessage(tr("The clip was refused; there is no picture to measure."));
    refreshListening();
}

void ScopesManager::onDisplayFailed()
{
    showMessage(tr("The viewer could not draw the frame."));
}

void ScopesManager::onPlayerStateChanged(PlayerEnums::PlayerState state)
{
    const bool playing = PlayerEnums::isPlaying(state);
    // The old state is kept to find real transitions: a move from one playing state to another
    // must not ask for the signal again.
    const bool wasPlaying = std::exchange(mPlaying, playing);
    if (mWorker)
        mWorker->setPlaying(playing);
    // The log signal: while playing only the frames the worker asks for; standing still every frame, and the
    // frame left shown once more when playback stops.
    if (mTapId && mLogTap && playing != wasPlaying) {
        mLogTap->setTakesEveryFrame(*mTapId, !playing);
        if (playing)
            mLogTap->askSignal();
        else
            emit frameWanted();
    }
}

// The weights are worked out before the lock is taken, which keeps the viewer's thread waiting
// only for the copies. Names and weights change under one lock, so a frame cannot get the name of
// one colour space with the weights of another.
void ScopesManager::onViewerColorSpaceChanged(TargetColorSpaceModel target)
{
    const LumaPrimaries luma = lumaPrimariesOf(target.colorSpace);
    const DalvAnalysis::LumaWeights w = DalvAnalysis::lumaWeightsOf(luma.primaries, luma.white);
    std::lock_guard lock(mDisplayMutex);
    mColourSpaceName = DalvQt::Types::colorSpaceDisplayName(target.colorSpace);
    mLumaName = QString::fromLatin1(luma.primaries);
    mWeights[0] = w.r;
    mWeights[1] = w.g;
    mWeights[2] = w.b;
}

// Brings the subscription in line with the dock, the clip and the source. Any real change first
// stops the old listening and then starts anew, so the sink and the tap do not both feed the
// worker.
void ScopesManager::refreshListening()
{
    const bool shown = mDock && mDock->isVisible();
    const ScopeSource source = mModel ? mModel->settings().source : ScopeSource::Display;
    // Listening already as wanted: a change of the panes or the scale measures the last frame again without it.
    if (mListening && shown && mHasClip && source == mListeningTo && (source == ScopeSource::Display || mClipHasLog))
        return;
    stopListening();
    if (!shown) {
        if (mWorker)
            mWorker->clear();
        return;
    }
    if (!mHasClip)
        return;
    // Reached when the source was left on Log and a clip without it was opened: the user is told,
    // and the source is not switched for him.
    if (source == ScopeSource::Log && !mClipHasLog) {
        showMessage(tr("This clip has no camera log signal: choose the Display source."));
        return;
    }
    listen();
}

// Called by refreshListening() alone, after the old listener is gone and with the dock visible, so
// the model and the worker exist.
void ScopesManager::listen()
{
    const ScopeSource source = mModel->settings().source;
    ScopesWorker* worker = mWorker.get();
    if (source == ScopeSource::Display && mSink) {
        mSink->setShownFrameListener([this, worker](const std::shared_ptr<DalvLib::IMemBlock>& image,
                                         const DalvLib::DynamicMetadata& dm, const DalvLib::StaticMetadata& sm) {
            const std::optional<DalvLib::ByteView<const std::uint8_t>> host = hostBytesOf(*image);
            if (!host) {
                worker->showMessage(tr("The frames of this device cannot be read by the scopes."));
                return;
            }
            const DalvLib::ByteView<const std::uint8_t> bytes = *host;
            const std::int64_t width = sm.imageSize.storedSize.width;
            const std::int64_t height = sm.imageSize.storedSize.height;
            // Sizes outside 1 to UINT32_MAX are skipped, as the casts to 32 bits below would wrap
            // them into a wrong picture size.
            if (width <= 0 || height <= 0 || width > UINT32_MAX || height > UINT32_MAX)
                return;
            auto frame = std::make_shared<ScopeFrame>();
            // The deleter frees nothing; it holds the image, so the bytes stay valid until the
            // last user of the frame lets go.
            frame->memory = std::shared_ptr<const void>(bytes.ptr, [image](const void*) {});
            // A pitch of 0 stands for tightly packed rows: four 16-bit channels make 8 bytes a
            // pixel, so a row 1920 wide takes 15,360 bytes.
            frame->image = DalvAnalysis::ImageView{bytes.ptr, bytes.size, static_cast<std::uint32_t>(width),
                static_cast<std::uint32_t>(height), dm.pitch != 0 ? dm.pitch : std::uint64_t(width) * 8,
                DalvAnalysis::PixelLayout::RgbaU16};
            frame->frameNumber = dm.frameNo;
            frame->source = ScopeSource::Display;
            {
                std::lock_guard lock(mDisplayMutex);
                frame->colourSpace = mColourSpaceName;
                frame->lumaName = mLumaName;
                frame->weights = DalvAnalysis::LumaWeights{mWeights[0], mWeights[1], mWeights[2]};
            }
            worker->offer(std::move(frame));
        });
    } else if (source == ScopeSource::Log && mLogTap) {
        mTapId = mLogTap->subscribeAsked([worker](const std::shared_ptr<const DalvLib::Sdk::LogSignalFrame>& log) {
            auto frame = std::make_shared<ScopeFrame>();
            // Holding the log frame itself keeps the data that the image view points into alive.
            frame->memory = log;
            frame->image = DalvAnalysis::ImageView{log->data, log->byteSize, log->width, log->height, log->pitch,
                log->channels == 1 ? DalvAnalysis::PixelLayout::MonoF32 : DalvAnalysis::PixelLayout::RgbF32};
            frame->frameNumber = log->frameNumber;
            frame->source = ScopeSource::Log;
            // Every curve other than Tonra3 is treated as Tonra4; the name also selects the curve
            // used for measuring.
            const char* curve = log->colorSpace.transferCurve == DalvLib::Sdk::TransferCurve::Tonra3 ? "Tonra3" : "Tonra4";
            frame->colourSpace = QString::fromLatin1(curve);
            frame->lumaName = QStringLiteral("Rec.709");
            frame->logCurve = DalvAnalysis::logCurveNamed(curve);
            worker->offer(std::move(frame));
        });
        // Standing still, every frame is taken; playing, only those asked for, so the first
        // request is made here and later ones come from the worker.
        mLogTap->setTakesEveryFrame(*mTapId, !mPlaying);
        if (mPlaying)
            mLogTap->askSignal();
        // A weak pointer, so the worker's function does not keep the tap alive and does nothing
        // once it is gone.
        std::weak_ptr<DalvLib::Sdk::LogSignalTap> tap = mLogTap;
        worker->setAsk([tap] {
            if (const auto held = tap.lock())
                held->askSignal();
        });
    }
    mListening = true;
    mListeningTo = source;
    // A still picture brings no new frame by itself, so one is requested for the new listener.
    emit frameWanted();
}

// Undoes listen() for either source; when nothing is listened to it does nothing, so it may be
// called before any change. The frame sources are cut before the worker's way of asking for more.
void ScopesManager::stopListening()
{
    if (!mListening)
        return;
    if (mSink)
        mSink->setShownFrameListener({});
    if (mTapId && mLogTap)
        mLogTap->unsubscribe(*mTapId);
    if (mWorker)
        mWorker->setAsk({});
    mTapId.reset();
    mListening = false;
}

// Keeps only the newest result and posts at most one call to the GUI thread. If three results come
// before that call runs, it shows the third and the first two are dropped, so a slow GUI does not
// build up a queue.
void ScopesManager::deliver(ScopesResult result)
{
    {
        std::lock_guard lock(mResultMutex);
        mResult = std::move(result);
    }
    if (mResultPosted.exchange(true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the result is taken: one that arrives from here on posts a new call.
            // Cleared afterwards, a result stored in between would wait unseen for the next one.
            mResultPosted.store(false);
            std::optional<ScopesResult> latest;
            {
                std::lock_guard lock(mResultMutex);
                latest.swap(mResult);
            }
            if (latest && mPresenter)
                mPresenter->showResult(*latest);
        },
        Qt::QueuedConnection);
}

// Stores the area in the settings; the worker gets it through settingsChanged. An empty area goes
// back to measuring without one.
void ScopesManager::onViewerAreaChosen(ViewerArea area)
{
    if (!mModel)
        return;
    ScopesSettings settings = mModel->settings();
    // Negative values are raised to 0 before the cast, since -5 would become 4,294,967,291 as an
    // unsigned number.
    const auto toArea = [](const QRect& r) {
        return DalvAnalysis::Area{static_cast<std::uint32_t>(std::max(0, r.x())),
            static_cast<std::uint32_t>(std::max(0, r.y())), static_cast<std::uint32_t>(std::max(0, r.width())),
            static_cast<std::uint32_t>(std::max(0, r.height()))};
    };
    // All four fields are cleared first, so an area without usable clip coordinates does not keep
    // those of the previous choice.
    settings.area.reset();
    settings.clipArea.reset();
    settings.clipWidth = 0;
    settings.clipHeight = 0;
    if (!area.isEmpty()) {
        settings.area = toArea(area.imageArea);
        if (area.clipSize.width() > 0 && area.clipSize.height() > 0 && !area.clipArea.isEmpty()) {
            settings.clipArea = toArea(area.clipArea);
            settings.clipWidth = static_cast<std::uint32_t>(area.clipSize.width());
            settings.clipHeight = static_cast<std::uint32_t>(area.clipSize.height());
        }
    }
    mModel->setSettings(settings);
}

void ScopesManager::onAreaToolCancelled()
{
    if (mView)
        mView->setAreaToolChecked(false);
}

void ScopesManager::onSaveImageRequested()
{
    if (!mPresenter)
        return;
    // Taken before the file dialog opens, so the saved picture is the one on screen at the click,
    // even if playback goes on meanwhile.
    const QImage image = mPresenter->savedImage();
    if (image.isNull())
        return;
    QString path = QFileDialog::getSaveFileName(mView, tr("Save Scopes Image"), QString(), tr("PNG image (*.png)"));
    if (path.isEmpty())
        return;
    // "scope" becomes "scope.png" and "scope.PNG" stays as it is; another suffix is kept in front,
    // as in "scope.jpg.png".
    if (!path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive))
        path += QStringLiteral(".png");
    // Written off the GUI thread; a failure is logged.
    (void)QtConcurrent::run(&mSavePool, [image, path] {
        if (!image.save(path, "PNG"))
            qWarning() << "Scopes: the image could not be written to" << path;
    });
}
