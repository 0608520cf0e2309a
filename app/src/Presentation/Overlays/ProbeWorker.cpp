/*
 * Measures probe requests on a thread of its own, so reading back and averaging pixels does not
 * hold up the caller. request leaves its work in a single slot guarded by mMutex; run takes it
 * out, reads the image through mRead, adds log figures if a log frame matches the picture, and
 * passes the result to mDone. Log frames arrive in two steps: offerLogFrame parks one, and
 * frameShown makes it current only if its number is the one shown. The mutex guards only these
 * hand-overs and is not held while measuring.
 */
#include "Presentation/Overlays/ProbeWorker.h"

#include "DalvAnalysis/AreaMapping.h"

#include <DalvCpus/WorkerPriority.h>

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>

// The thread may enter run as soon as mThread is initialised, so the members run uses must be
// declared before it in the class.
ProbeWorker::ProbeWorker(Read read, Done done)
    : mRead(std::move(read))
    , mDone(std::move(done))
    , mThread([this] { run(); })
{
}

// The flag is set under the lock so the worker cannot miss it between testing its condition and
// going to sleep. The join waits for a reading in progress; a request still pending is dropped.
ProbeWorker::~ProbeWorker()
{
    {
        std::lock_guard lock(mMutex);
        mStop = true;
    }
    mWake.notify_all();
    mThread.join();
}

// A newer request overwrites one not yet taken. If 2 and 3 arrive while 1 is being measured, 3
// comes next and 2 is never answered.
void ProbeWorker::request(const ProbeRequest& request)
{
    {
        std::lock_guard lock(mMutex);
        mPending = request;
    }
    mWake.notify_one();
}

void ProbeWorker::offerLogFrame(std::shared_ptr<const DalvLib::Sdk::LogSignalFrame> frame)
{
    std::lock_guard lock(mMutex);
    mOfferedLog = std::move(frame);
}

// With frame 41 on offer, showing 41 makes it current, while showing 42 leaves no log frame at
// all. Either way the offer is used up, so log figures never come from a frame with another
// number.
void ProbeWorker::frameShown(std::uint64_t frameNumber)
{
    std::lock_guard lock(mMutex);
    if (mOfferedLog && mOfferedLog->frameNumber == frameNumber) {
        mLogFrame = std::move(mOfferedLog);
    } else {
        mLogFrame.reset();
    }
    mOfferedLog.reset();
}

void ProbeWorker::clearLog()
{
    std::lock_guard lock(mMutex);
    mOfferedLog.reset();
    mLogFrame.reset();
}

// Scales the clip rectangle to the log signal's own size. Without a valid clip size the log size
// stands in for it, so source and target sizes are equal. Empty or negative input is refused
// before the casts to unsigned, where -1 would become a huge position.
QRect ProbeWorker::logArea(const ProbeRequest& request, std::uint32_t logWidth, std::uint32_t logHeight)
{
    const QRect& clip = request.clipArea;
    if (clip.isEmpty() || clip.x() < 0 || clip.y() < 0) {
        return {};
    }
    const bool sized = request.clipSize.width() > 0 && request.clipSize.height() > 0;
    const DalvAnalysis::Area mapped = DalvAnalysis::scaleArea(
        {static_cast<std::uint32_t>(clip.x()), static_cast<std::uint32_t>(clip.y()),
            static_cast<std::uint32_t>(clip.width()), static_cast<std::uint32_t>(clip.height())},
        sized ? static_cast<std::uint32_t>(request.clipSize.width()) : logWidth,
        sized ? static_cast<std::uint32_t>(request.clipSize.height()) : logHeight, logWidth, logHeight);
    if (mapped.empty() || mapped.x > INT32_MAX || mapped.y > INT32_MAX || mapped.width > INT32_MAX
        || mapped.height > INT32_MAX) {
        return {};
    }
    return QRect(int(mapped.x), int(mapped.y), int(mapped.width), int(mapped.height));
}

// Gives nothing unless the curve is one of the two named, the frame has 1 or 3 channels and the
// area holds pixels. curve is written only on success, so it stays as it was whenever no figures
// are returned.
std::optional<DalvAnalysis::LogStatistics> ProbeWorker::readLog(
    const DalvLib::Sdk::LogSignalFrame& frame, const ProbeRequest& request, QString& curve)
{
    const auto transfer = frame.colorSpace.transferCurve;
    const char* name = transfer == DalvLib::Sdk::TransferCurve::Tonra3 ? "Tonra3"
        : transfer == DalvLib::Sdk::TransferCurve::Tonra4              ? "Tonra4"
                                                                        : nullptr;
    const std::optional<DalvAnalysis::LogCurve> logCurve
        = name != nullptr ? DalvAnalysis::logCurveNamed(name) : std::nullopt;
    if (!logCurve || (frame.channels != 1 && frame.channels != 3)) {
        return std::nullopt;
    }
    const QRect area = logArea(request, frame.width, frame.height);
    if (area.isEmpty()) {
        return std::nullopt;
    }
    const DalvAnalysis::ImageView view{frame.data, frame.byteSize, frame.width, frame.height, frame.pitch,
        frame.channels == 3 ? DalvAnalysis::PixelLayout::RgbF32 : DalvAnalysis::PixelLayout::MonoF32};
    const DalvAnalysis::LogStatistics figures = DalvAnalysis::logStatistics(view,
        {static_cast<std::uint32_t>(area.x()), static_cast<std::uint32_t>(area.y()),
            static_cast<std::uint32_t>(area.width()), static_cast<std::uint32_t>(area.height())},
        *logCurve, DalvAnalysis::LumaWeights{});
    if (figures.pixels == 0) {
        return std::nullopt;
    }
    curve = QString::fromLatin1(name);
    return figures;
}

void ProbeWorker::run()
{
    DalvCpus::lowerToMeasuringPriority();
    // Kept outside the loop so its memory can be reused from one reading to the next.
    std::vector<std::uint16_t> samples;
    for (;;) {
        ProbeRequest request;
        std::shared_ptr<const DalvLib::Sdk::LogSignalFrame> log;
        {
            std::unique_lock lock(mMutex);
            mWake.wait(lock, [this] { return mStop || mPending.has_value(); });
            if (mStop) {
                return;
            }
            request = *mPending;
            mPending.reset();
            // The shared pointer keeps the frame alive while it is measured, even if clearLog or
            // frameShown drops it meanwhile. It is the frame current now, not the one at the time
            // of the request.
            log = mLogFrame;
        }
        ProbeReading reading;
        reading.request = request;
        try {
            std::uint32_t channels = 0;
            const QRect& area = request.imageArea;
            if (!area.isEmpty() && mRead(area, samples, channels)) {
                const DalvAnalysis::U16Pixels pixels{samples.data(), samples.size(),
                    static_cast<std::uint32_t>(area.width()), static_cast<std::uint32_t>(area.height()), channels};
                reading.shown = DalvAnalysis::probeStatistics(pixels,
                    {0, 0, static_cast<std::uint32_t>(area.width()), static_cast<std::uint32_t>(area.height())});
                reading.valid = reading.shown.pixels > 0;
            }
            if (reading.valid && log) {
                // If this throws, the reading is still valid and goes out with its shown values
                // but no log figures.
                reading.log = readLog(*log, request, reading.logCurve);
            }
        } catch (const std::exception& error) {
            qWarning("Pixel probe: reading the image failed: %s", error.what());
        } catch (...) {
            qWarning("Pixel probe: reading the image failed");
        }
        // mDone runs on this thread, once for each request taken, also with an invalid reading
        // when the read failed. An exception leaving the thread function would end the program,
        // hence the catch.
        try {
            mDone(reading);
        } catch (...) {
            qWarning("Pixel probe: handing on a reading failed");
        }
    }
}
