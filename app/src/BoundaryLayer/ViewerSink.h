#pragma once

#include "DalvLib/Output/IClipSink.h"

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class IRenderWrapperAdapter;

namespace DalvQt {

class IFrameAudioListener;

// The clip sink at the end of the viewer's render chain. push, on the chain's output thread, announces
// the frame (aboutToDrawFrame, where playback paces), queues its draw to the sink's own thread (the GUI
// thread) and blocks until that draw is done or the sink is closed; this paces the chain to the display.
// Once the frame was drawn and presented it reports it (frameDisplayed); a frame that failed or drew nothing
// is reported not shown (frameNotShown), or, when it leaves the viewer unable to draw, as such
// (displayFailed). A render wrapper that renders on any thread draws on the output thread instead, within push, and the GUI
// thread takes no part. The render wrapper is not owned. close releases a waiting push and waits for a draw that has begun on the output
// thread; later pushes drop their frame until open.
class ViewerSink : public QObject, public DalvLib::Output::IClipSink {
    Q_OBJECT

public:
    explicit ViewerSink(IRenderWrapperAdapter* renderWrapper);
    ~ViewerSink() override;

    void open(const DalvLib::StaticMetadata& clipMetadata) override;
    bool isOpen() const override;
    void push(std::uint64_t frameNumber, std::shared_ptr<DalvLib::IMemBlock> image,
        DalvLib::span<const DalvLib::span<const std::uint8_t>> audio, DalvLib::DynamicMetadata& dm,
        const DalvLib::StaticMetadata& sm) override;
    void pushWithNext(std::uint64_t frameNumber, std::shared_ptr<DalvLib::IMemBlock> image,
        DalvLib::span<const DalvLib::span<const std::uint8_t>> audio, DalvLib::DynamicMetadata& dm,
        const DalvLib::StaticMetadata& sm, const std::function<bool()>& nextPictureReady) override;
    // To the audio listener's onFrameAudioAhead.
    bool pictureDueAt(std::uint64_t frameNumber, double& at) override;
    void pictureLeftOut(std::uint64_t frameNumber) override;
    // Any thread: the frames of runs the render chain did not decode since the start, their pictures late.
    std::uint64_t picturesLeftOut() const { return mPicturesLeftOut.load(std::memory_order_relaxed); }
    // Output thread, as a frame is paced: those left out since the last call.
    std::uint64_t takePicturesLeftOutSincePace() { return mLeftOutSincePace.exchange(0, std::memory_order_relaxed); }
    void announceAudio(DalvLib::span<const DalvLib::span<const std::uint8_t>> audio, const DalvLib::DynamicMetadata& dm,
        const DalvLib::StaticMetadata& sm) override;
    // RGBA ushort interleaved, then monochrome ushort.
    std::vector<DalvLib::PixelFormat> supportedPixelFormats() const override;
    DalvLib::Platform platform() const override;
    bool isUnboxedOutput() const override;
    void close() override;
    // The application's end: closes for good, so the chain's next open (a rebuild racing the quit)
    // cannot make a push wait for a draw the GUI thread no longer does.
    void shutDown();

    // Called from the GUI thread when the processing device changes.
    void setPlatform(DalvLib::Platform platform);
    // Told every pushed frame's sound before the frame is paced (not owned; null: nobody). Set before the
    // chain runs or while nothing is pushed, and cleared before the listener goes; a change waits for a call
    // in progress.
    void setAudioListener(IFrameAudioListener* listener);
    // GUI thread: tells the audio listener of a render request before it is queued (its frames carry the tag).
    void renderRequested(std::uint64_t request);

    // Told each frame shown, on the output thread right after frameDisplayed: the block as drawn (RGBA or
    // monochrome ushort at the frame metadata's pitch) and the metadata it was drawn with. It must return at once;
    // it may keep the block. Without a listener no block is kept. Any thread; an empty function removes it, and
    // once this returns the listener it replaced is not running.
    using ShownFrameListener = std::function<void(const std::shared_ptr<DalvLib::IMemBlock>& image,
        const DalvLib::DynamicMetadata& dm, const DalvLib::StaticMetadata& sm)>;
    void setShownFrameListener(ShownFrameListener listener);
    // For a receiver of aboutToDrawFrame, on the pushing thread within that signal: the frame came too late
    // and is not drawn; it is reported not shown (frameNotShown).
    void dropFrameAboutToDraw() { mDropAboutToDraw.store(true, std::memory_order_release); }
    // For a receiver of aboutToDrawFrame, on the pushing thread within that signal: whether the pusher's next
    // frame is made and waits to be pushed. True also where the pusher does not say (a plain push). What the
    // pusher's answer throws reaches the caller (the pacing takes a failing answer as ready).
    bool nextPictureReady() const;

signals:
    // Emitted on the output thread before the frame is drawn; connect directly (playback paces here).
    void aboutToDrawFrame(std::uint64_t frameNumber, DalvLib::StaticMetadata sm);
    // Emitted on the output thread once the frame was drawn and presented; not for a frame whose draw failed
    // or drew nothing (logged), nor for one that close released without its draw. Connect directly.
    void frameDisplayed(std::uint64_t frameNumber, DalvLib::StaticMetadata sm);
    // Emitted on the output thread for a frame whose draw failed or drew nothing (logged) while the viewer
    // can still draw; not for one that close released without its draw. Connect directly.
    void frameNotShown(std::uint64_t frameNumber, DalvLib::StaticMetadata sm);
    // Emitted on the thread that drew, after a failed draw that leaves the viewer unable to draw until the
    // user acts (the render wrapper's drawingUnavailable).
    void displayFailed(std::uint64_t frameNumber, DalvLib::StaticMetadata sm);

private:
    enum class Drawn { Shown, NotShown, Unavailable };

    void drawOnGuiThread(std::shared_ptr<DalvLib::IMemBlock> image, const DalvLib::DynamicMetadata& dm,
        const DalvLib::StaticMetadata& sm, std::uint64_t sequence);
    // The wrapper's render, its failures logged as warnings (Unavailable: displayFailed was emitted).
    Drawn draw(std::shared_ptr<DalvLib::IMemBlock>& image, const DalvLib::DynamicMetadata& dm,
        const DalvLib::StaticMetadata& sm);
    // The frame of sequence is released to the output thread; an output-thread draw has ended.
    void markDrawn(std::uint64_t sequence, Drawn drawn, bool onOutputThread);
    // frameDisplayed or frameNotShown, on the output thread.
    void report(Drawn drawn, const DalvLib::DynamicMetadata& dm, const DalvLib::StaticMetadata& sm,
        const std::shared_ptr<DalvLib::IMemBlock>& kept);

    const DalvLib::PixelFormat mPixelFormat = DalvLib::PixelFormat::RgbaUShortInterleaved;
    // Written on the GUI thread, read by the chain's threads.
    std::atomic<DalvLib::Platform> mPlatform{DalvLib::Platform::CPU};
    IRenderWrapperAdapter* mRenderWrapper;
    std::atomic<bool> mClosed{false};
    std::atomic<bool> mShutDown{false};
    std::atomic<std::uint64_t> mPicturesLeftOut{0};
    std::atomic<std::uint64_t> mLeftOutSincePace{0};
    std::mutex mAudioListenerMutex; // guards the calls of mAudioListener and its change
    std::mutex mAheadListenerMutex; // guards its onFrameAudioAhead calls and its change
    std::atomic<IFrameAudioListener*> mAudioListener{nullptr};

    // Between the output thread and the GUI thread: every push takes the next sequence number and waits
    // until the released number reaches it, so a late draw of an earlier frame never releases a later push.
    // Standard primitives rather than Qt's, so the thread sanitizer sees the waits.
    std::condition_variable mDrawn;
    std::atomic<bool> mDropAboutToDraw{false}; // set and taken on the pushing thread
    const std::function<bool()>* mNextPictureReady = nullptr; // pushing thread, within pushWithNext
    std::mutex mMutex;
    std::uint64_t mPushed = 0; // guarded by mMutex
    std::uint64_t mReleased = 0; // guarded by mMutex
    std::uint64_t mShownUpTo = 0; // guarded by mMutex: the latest sequence whose draw showed its frame
    std::uint64_t mNotShownUpTo = 0; // guarded by mMutex: the latest sequence drawn as Drawn::NotShown
    int mOutputThreadDraws = 0; // guarded by mMutex: draws running within push

    std::atomic<bool> mHasShownFrameListener{false};
    std::mutex mListenerMutex; // guards mShownFrameListener and its calls
    ShownFrameListener mShownFrameListener;
};

} // namespace DalvQt
