#pragma once

// What both session kinds share: libavcodec objects with their deleters, the slice-threaded opening,
// and the parallel row conversion over the codec's own slice threads.

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <functional>
#include <memory>
#include <string>

namespace DalvVT {

struct CodecContextDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

// libavcodec's text for an error code.
std::string avErrorText(int error);

// Slice threads only (frame threads would hold frames back); `threads` 0 is one per core.
void useSliceThreads(AVCodecContext& codec, int threads);

// Runs work(rowBegin, rowEnd) over bands of rows of [0, height) on the codec's slice threads.
void forEachRowBand(AVCodecContext& codec, int height, const std::function<void(int, int)>& work);

} // namespace DalvVT
