#pragma once

#include "DalvLib/Input/IClipSource.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace DalvLib::Input {

// The clip source of MXF clips, over an MxfReader. Frame numbers are checked against the clip; the
// per-frame metadata of every frame is cached by the first complete getAllDynamicMetadata. The metadata
// operations of one source run on one thread at a time; frame, picture and audio reads may run on
// several. cancelRecovery may be called while another thread runs recover. Failures throw ErrorValue.
class MxfSource : public IClipSource {
public:
    explicit MxfSource(std::string_view path);
    ~MxfSource() override;

    DALV_CLIP_SOURCE_OPERATIONS;
    bool readImagePart(std::uint64_t frame, std::uint64_t offset, span<std::uint8_t> buffer) override;
    // Each sound stream's channel label: its tag name, else its tag symbol.
    std::vector<std::string> getAudioChannelNames() override;

    std::vector<std::string> getUnknownPrimerPackEntries();
    bool needsRecovery();
    void recover();
    void recover(std::function<void(std::string_view, float)> progress);
    void cancelRecovery();

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

// The MXF library's version, "major.minor.patch.build".
std::string getMxfLibraryVersion();

} // namespace DalvLib::Input
