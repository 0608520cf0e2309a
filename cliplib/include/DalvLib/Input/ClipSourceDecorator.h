#pragma once

#include "DalvLib/Input/IClipSource.h"

#include <memory>

namespace DalvLib::Input {

// Forwards every operation unchanged to the wrapped source (shared with its other owners); derived
// decorators override what they change. A new interface operation needs a forwarding override here.
class ClipSourceDecorator : public IClipSource {
public:
    explicit ClipSourceDecorator(std::shared_ptr<IClipSource> source);
    ~ClipSourceDecorator() override;

    DALV_CLIP_SOURCE_OPERATIONS;
    bool readImagePart(std::uint64_t frame, std::uint64_t offset, span<std::uint8_t> buffer) override;
    std::vector<std::string> getAudioChannelNames() override;

protected:
    const std::shared_ptr<IClipSource>& source() const { return mSource; }

private:
    std::shared_ptr<IClipSource> mSource;
};

} // namespace DalvLib::Input
