#pragma once

#include "BoundaryLayer/Caches/FrameCache.h"
#include "DalvLib/DynamicMetadata.h"
#include "DalvLib/Input/ClipSourceDecorator.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace DalvQt {

// The clip source the render chain reads frames from: every operation goes to the wrapped source except
// readFrame, which is served from a frame cache filled ahead of the play position on one prefetch thread
// (with a source of its own, opened from the wrapped source's path). A frame not decoded yet is read
// directly; one being decoded is waited for. Every successful read emits newDynamicMetadata on the
// reading thread. The wrapped source must answer getPath (it is asked at once).
class CachingClipSource : public QObject, public DalvLib::Input::ClipSourceDecorator {
    Q_OBJECT

public:
    // The size is truncated to whole GiB (negative or NaN gives 0: nothing is cached). clipPath names the
    // clip as the viewer selected it (for telling which clip a failed read belongs to).
    CachingClipSource(
        std::shared_ptr<DalvLib::Input::IClipSource> source, double cacheSizeGiB, QString clipPath = QString());
    // Waits for the decode in hand.
    ~CachingClipSource() override;

    // Copies at most the smaller of each span and the cached buffer; audio spans beyond the cached
    // channels are left as they are. Frames beyond the int range are read directly. Failures of a
    // direct read propagate and emit nothing.
    void readFrame(std::uint64_t frame, DalvLib::span<std::uint8_t> image,
                   DalvLib::span<DalvLib::span<std::uint8_t>> audio, DalvLib::DynamicMetadata& dm) override;

    // A cached frame's size comes from the cache: the reader asks it before every read, also when the
    // clip's files went.
    std::size_t getImageSize(std::uint64_t frame) override;

    const FrameCache& frameCache() const { return *mCache; }
    const QString& clipPath() const { return mClipPath; }

    static std::uint64_t wholeGiB(double cacheSizeGiB);

signals:
    void newDynamicMetadata(uint64_t frameNumber, DalvLib::DynamicMetadata dm);

private:
    const QString mClipPath;
    // Destroyed in reverse: the callback, the cache (joining its thread), the source.
    std::shared_ptr<DalvLib::Input::IClipSource> mDirect;
    std::unique_ptr<FrameCache> mCache;
    std::function<void(std::uint64_t, const DalvLib::DynamicMetadata&)> mCallback;
};

} // namespace DalvQt
