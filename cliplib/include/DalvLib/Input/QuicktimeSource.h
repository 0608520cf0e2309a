#pragma once

#include "DalvLib/Input/IClipSource.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace DalvLib::Input {

// The clip source of QuickTime clips with ProRes video, over a QuicktimeReader. Frame numbers are
// checked against the clip; the per-frame metadata of every frame is cached by the first complete
// getAllDynamicMetadata. One thread at a time (the reader has one file position). Failures throw
// ErrorValue.
class QuicktimeSource : public IClipSource {
public:
    explicit QuicktimeSource(std::string_view path);
    ~QuicktimeSource() override;
    QuicktimeSource(const QuicktimeSource&) = delete;
    QuicktimeSource& operator=(const QuicktimeSource&) = delete;

    DALV_CLIP_SOURCE_OPERATIONS;
    // The names the sound tracks' channel layouts give their channels.
    std::vector<std::string> getAudioChannelNames() override;

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

} // namespace DalvLib::Input
