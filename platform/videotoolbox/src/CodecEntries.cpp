// The codec module's one exported entry.

#include "CodecModule.h"

// C linkage keeps the symbol name equal to kCodecEntriesSymbol. The table is filled by position,
// so its order must follow the fields of CodecEntries; being static, it outlives the call.
extern "C" __attribute__((visibility("default"))) const DalvVT::CodecEntries* dalvVTCodecEntries()
{
    static constexpr DalvVT::CodecEntries entries{
        sizeof(DalvVT::CodecEntries),
        &DalvVT::decompressionSessionCreate,
        &DalvVT::decompressionSessionDecodeFrame,
        &DalvVT::decompressionSessionInvalidate,
        &DalvVT::compressionSessionCreate,
        &DalvVT::compressionSessionEncodeFrame,
        &DalvVT::compressionSessionCompleteFrames,
        &DalvVT::compressionSessionInvalidate,
        &DalvVT::sessionSetProperty,
    };
    return &entries;
}
