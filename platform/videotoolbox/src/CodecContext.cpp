/*
 * Gives both session kinds their error texts, their slice-thread setup and a way to spread row
 * work. Work over a picture is cut into bands that the codec's own executor runs, or done in one
 * call on the caller's thread when the codec has one thread or no executor.
 */
#include "CodecContext.h"

extern "C" {
#include <libavutil/error.h>
}

namespace DalvVT {

namespace {

constexpr int kRowsPerBand = 16;

struct BandJob {
    const std::function<void(int, int)>* work;
    int height;
};

int runBand(AVCodecContext*, void* arg, int job, int)
{
    const auto* b = static_cast<const BandJob*>(arg);
    const int begin = job * kRowsPerBand;
    const int end = begin + kRowsPerBand < b->height ? begin + kRowsPerBand : b->height;
    (*b->work)(begin, end);
    return 0;
}

} // namespace

std::string avErrorText(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

void useSliceThreads(AVCodecContext& codec, int threads)
{
    codec.thread_type = FF_THREAD_SLICE;
    codec.thread_count = threads > 0 ? threads : 0;
}

void forEachRowBand(AVCodecContext& codec, int height, const std::function<void(int, int)>& work)
{
    if (height <= 0)
        return;
    BandJob job{&work, height};
    // Rounds up to keep a short last band: 1080 rows give (1080 + 15) / 16 = 67 full-height steps
    // plus one, 68 bands, the last covering rows 1072 to 1080.
    const int bands = (height + kRowsPerBand - 1) / kRowsPerBand;
    if (codec.execute2 && codec.thread_count != 1)
        codec.execute2(&codec, &runBand, &job, nullptr, bands);
    else
        work(0, height);
}

} // namespace DalvVT
