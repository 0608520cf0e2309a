#include "Presentation/Overlays/ProbeWorker.h"

#include <QDebug>

#include <exception>

ProbeWorker::ProbeWorker(Read read, Done done)
    : mRead(std::move(read))
    , mDone(std::move(done))
    , mThread([this] { run(); })
{
}

ProbeWorker::~ProbeWorker()
{
    {
        std::lock_guard lock(mMutex);
        mStop = true;
    }
    mWake.notify_all();
    mThread.join();
}

void ProbeWorker::request(const ProbeRequest& request)
{
    {
        std::lock_guard lock(mMutex);
        mPending = request;
    }
    mWake.notify_one();
}

void ProbeWorker::run()
{
    std::vector<std::uint16_t> samples;
    for (;;) {
        ProbeRequest request;
        {
            std::unique_lock lock(mMutex);
            mWake.wait(lock, [this] { return mStop || mPending.has_value(); });
            if (mStop) {
                return;
            }
            request = *mPending;
            mPending.reset();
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
        } catch (const std::exception& error) {
            qWarning("Pixel probe: reading the image failed: %s", error.what());
        } catch (...) {
            qWarning("Pixel probe: reading the image failed");
        }
        try {
            mDone(reading);
        } catch (...) {
            qWarning("Pixel probe: handing on a reading failed");
        }
    }
}
