#pragma once

#include "DalvLib/StaticMetadata.h"

#include "ulvomxf/descriptor.h"
#include "ulvomxf/metadata.h"
#include "ulvomxf/reader.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// A clip's MXF header descriptors and its static metadata, both ways. Stateless, one thread per call;
// failures throw ErrorValue.
namespace DalvLib::StaticMxfConverter {

// Fills metadata from the descriptors the MXF library read, in a fixed order of sets; on failure the
// record keeps what the earlier sets wrote. Every count in the records is checked against its array
// (INVALID_VALUE beyond it). The UMID must hold 32 bytes, the creation date 8.
void toStaticMetadata(StaticMetadata& metadata, const ulvomxf_picture_essence_descriptor& picture,
                      const ulvomxf_timecode_descriptor_t& timecode,
                      std::span<const ulvomxf_identification_t> identifications,
                      std::span<const ulvomxf_sound_essence_descriptor_t> sounds,
                      std::span<const std::uint8_t> creationDate, std::uint64_t clipDuration,
                      std::uint64_t startTimecode, std::span<const std::uint8_t> umid);

// Frees the byte arrays of all LUT slots, the user pixel mask and the used TBCC data sets, then the
// block. Accepts null.
void freeMxfPictureEssenceDescriptor(ulvomxf_clip_subdescriptor_t* block) noexcept;

struct TextureSubdescriptorDeleter {
    void operator()(ulvomxf_texture_processing_subdescriptor_t* block) const noexcept;
};
struct ClipSubdescriptorDeleter {
    void operator()(ulvomxf_clip_subdescriptor_t* block) const noexcept { freeMxfPictureEssenceDescriptor(block); }
};
struct ProcessingSubdescriptorDeleter {
    void operator()(ulvomxf_image_essence_processing_subdescriptor_t* block) const noexcept;
};

// The header records for the MXF writer. The descriptor's three sub-descriptor pointers point at the
// blocks it owns; every byte array a block points to is owned by the block and freed by its deleter.
struct MxfHeaderDescriptors {
    ulvomxf_picture_essence_descriptor descriptor{};
    std::unique_ptr<ulvomxf_texture_processing_subdescriptor_t, TextureSubdescriptorDeleter> textureSubdescriptor;
    std::unique_ptr<ulvomxf_clip_subdescriptor_t, ClipSubdescriptorDeleter> clipSubdescriptor;
    std::unique_ptr<ulvomxf_image_essence_processing_subdescriptor_t, ProcessingSubdescriptorDeleter>
        processingSubdescriptor;
    ulvomxf_timecode_descriptor_t timecode{};
    std::vector<ulvomxf_sound_essence_descriptor_t> soundDescriptors;
    std::vector<ulvomxf_identification_t> identifications;
};

// The identification sets of earlier generations; MXF_ERROR for more than the list holds.
void toMxfIdentifications(const StaticMetadata& metadata, ulvomxf_identification_list_t& out);
ulvomxf_identification_t toMxfIdentification(const Metadata::NativeIdentification& identification);

// Rebuilds out from the metadata, freeing what it held. A block that fails is freed; out keeps the blocks
// built before. More LUTs, TBCC data sets or map bytes, or parameter tables than the records hold is
// INVALID_VALUE before anything of that block is copied.
void toMxfPictureEssenceDescriptor(const StaticMetadata& metadata, MxfHeaderDescriptors& out);

} // namespace DalvLib::StaticMxfConverter
