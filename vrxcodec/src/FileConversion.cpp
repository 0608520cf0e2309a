// Whole single-frame files: the 4096-byte frame-file header, the image data and trailing blocks.
#include "Common.h"
#include "DecodeContext.h"
#include "EncodeContext.h"
#include "ImageType.h"

#include "DalvCrc32c/Crc32c.h"

#include <cstring>
#include <memory>

namespace vrx {
namespace {

// Converts a whole single-frame file between raw and compressed image data, carrying the trailing
// blocks over unchanged. Creating a context checks the header, records in a FileSource where the
// parts lie in the caller's file, and builds the inner frame decoder or encoder on the image data.
// Executing works slice by slice: a decode writes header and trailing blocks with slice 0, an
// encode with the call that completes the frame, since the coded size is known only then. Header
// and trailing bytes are read again at execution, so the caller's file must stay in place until
// the last execute call.
constexpr uint64_t kFileHeaderSize = 4096;
// Size of the big-endian block between file header and frame: a magic, the values 16 and 0, then
// the source's data type, checksum type and checksum.
constexpr uint64_t kCodecHeaderSize = 24;
constexpr uint32_t kSourceKindHeader = 1;
// In a size field this counts as zero bytes when the trailing blocks are added up, not as 4 GiB.
constexpr uint32_t kNotGiven = 0xFFFFFFFF;

// Header fields, byte offsets of little-endian u32 values.
enum Field : uint32_t {
    kMagic = 0,
    kByteOrder = 4,
    kHeaderSize = 8,
    kVersionNumber = 12,
    kWidth = 20,
    kHeight = 24,
    kDataType = 28,
    kImageDataOffset = 68,
    kImageDataSize = 72,
    kBlock1Present = 236,
    kBlock1Offset = 240,
    kBlock1Size = 244,
    kChecksumType = 308,
    kChecksum = 312,
    kColorOrder = 316,
    kBlock2Present = 320,
    kBlock2Offset = 324,
    kBlock2Size = 328,
    kCameraTypeId = 356,
    kBlock3OffsetValid = 2076,
    kBlock3Offset = 2080,
    kBlock3Size = 2084,
    kBlock4OffsetValid = 2088,
    kBlock4Offset = 2092,
    kBlock4Size = 2096,
};

// Places of the header check (category 5) and of the two directions (categories 1 and 2).
enum Place : uint32_t {
    kPlaceShorterThanHeader = 30,
    kPlaceHeaderIdentity = 43,
    kPlaceImageDataOffset = 58,
    kPlaceImageDataBeyondFile = 68,
    kPlaceBlock1WithoutBytes = 80,
    kPlaceBlock2WithoutBytes = 86,
    kPlaceBlock3WithoutBytes = 93,
    kPlaceBlock4WithoutBytes = 101,
    kPlaceTrailingTooFew = 133,
    kPlaceTrailingTooMany = 138,
    kPlaceColorOrder = 180,
    kPlaceCameraType = 191,
    kPlaceDataTypeNotEncodable = 214,
    kPlaceImageDataSize = 224,
    kPlaceDataTypeNotEncoded = 232,
    kPlaceCodecHeaderValues = 244,
    kPlaceCodecHeaderDataType = 256,
    kPlaceImageDataStart = 273,
    kPlaceDecodeMagic = 118,
    kPlaceDecodeOutputTooSmall = 175,
    kPlaceEncodeMagic = 106,
};

// The table is searched in both directions, so a number must stay unique within its column.
struct DataTypeEntry {
    uint32_t dataType;
    uint32_t imageType;
};
constexpr DataTypeEntry kDataTypes[] = {{1, 0}, {66, 1}, {68, 2}};
// Kept out of kDataTypes, so that the encode check refuses a file whose image data is already
// compressed.
constexpr uint32_t kDataTypeEncoded = 6;

struct ColorOrderEntry {
    uint32_t colorOrder;
    uint32_t channelOrder;
};
// The not-given value 0xFFFFFFFF is accepted too and shares channel order 3 with 0x47524247; a
// value outside this table makes checkHeader refuse the file.
constexpr ColorOrderEntry kColorOrders[] = {
    {0x42474752, 1}, {0x47425247, 2}, {0x47524247, 3}, {0xFFFFFFFF, 3}, {0x4D4F4E4F, 0}, {0x52474742, 4},
};

bool imageTypeOfDataType(uint32_t dataType, uint32_t* type)
{
    for (const DataTypeEntry& e : kDataTypes) {
        if (e.dataType == dataType) {
            *type = e.imageType;
            return true;
        }
    }
    return false;
}

// Returns 0 for no match. executeFileDecode cannot run into that, because rawImageSize has by then
// turned away image types above 2.
uint32_t dataTypeOfImageType(uint32_t type)
{
    for (const DataTypeEntry& e : kDataTypes) {
        if (e.imageType == type)
            return e.dataType;
    }
    return 0;
}

uint32_t field(const uint8_t* header, Field f)
{
    return loadLe32(header + f);
}

void setField(uint8_t* header, Field f, uint32_t v)
{
    storeLe32(header + f, v);
}

// Every value except 0 and the not-given marker counts as present, whereas block 2 needs one exact
// value.
bool block1Present(const uint8_t* header)
{
    const uint32_t present = field(header, kBlock1Present);
    return present != 0 && present != kNotGiven;
}

bool block2Present(const uint8_t* header)
{
    return field(header, kBlock2Present) == 0x10000000;
}

enum class Mode { Decode, Encode };

} // namespace

// What both directions know of their source file; every address points into the caller's file.
struct FileSource {
    uint32_t kind = kSourceKindHeader;
    const uint8_t* header = nullptr;
    uint64_t headerSize = kFileHeaderSize;
    const uint8_t* imageData = nullptr;
    // In a decode this includes the 24-byte codec header if there is one; createFileDecoder skips
    // it.
    uint64_t imageDataSize = 0;
    const uint8_t* trailing = nullptr;
    uint64_t trailingSize = 0;
    // Stays above 2 until checkHeader sets it, which makes rawImageSize return 0.
    uint32_t imageType = 0xFFFFFFFF;
    uint32_t channelOrder = 0;
    // Width and height come from the file header in an encode, but from the inner decoder in a
    // decode.
    uint32_t width = 0;
    uint32_t height = 0;
    // Set only in a decode: the frame is preceded by the codec header, which also holds the
    // checksum fields to restore.
    bool codecHeader = false;
};

namespace {

// Fills src, from which the later steps take their addresses and sizes. The caller must have made
// sure that the file holds 4096 bytes, as the fields are read without a further length check. A
// failure can leave src partly filled, so both creators then drop the context.
tarsel_vrx_status checkHeader(const uint8_t* file, uint64_t fileSize, Mode mode, FileSource& src)
{
    const uint8_t* h = file;
    if (field(h, kByteOrder) != 0x78563412 || field(h, kVersionNumber) != 3 || field(h, kHeaderSize) != 4096)
        return fail(TARSEL_VRX_ERROR_HEADER_NOT_UNDERSTOOD, kCategoryFileHeader, kPlaceHeaderIdentity);
    if (field(h, kImageDataOffset) != kFileHeaderSize)
        return fail(TARSEL_VRX_ERROR_HEADER_NOT_UNDERSTOOD, kCategoryFileHeader, kPlaceImageDataOffset);
    const uint64_t dataSize = field(h, kImageDataSize);
    // The sum is 64-bit, so a stored size near 4 GiB cannot wrap it. Passing this check also keeps
    // the subtraction for rest from going below zero.
    if (kFileHeaderSize + dataSize > fileSize)
        return fail(TARSEL_VRX_ERROR_BUFFER_TOO_SMALL, kCategoryFileHeader, kPlaceImageDataBeyondFile);

    const bool block1 = block1Present(h);
    const bool block2 = block2Present(h);
    const uint32_t size1 = field(h, kBlock1Size), size2 = field(h, kBlock2Size);
    const uint32_t size3 = field(h, kBlock3Size), size4 = field(h, kBlock4Size);
    const uint64_t rest = fileSize - kFileHeaderSize - dataSize;
    // Bytes after the image data must match the given sizes exactly. With 1000 bytes of image
    // data, a present block 1 of 100 bytes and a block 3 of 50, the file must have 4096 + 1000 +
    // 150 = 5246 bytes. Blocks 3 and 4 count by size alone, whatever their offset flags say.
    if (rest > 0) {
        uint64_t counted = 0;
        if (block1 && size1 != kNotGiven)
            counted += size1;
        if (block2 && size2 != kNotGiven)
            counted += size2;
        if (size3 != kNotGiven)
            counted += size3;
        if (size4 != kNotGiven)
            counted += size4;
        if (rest < counted)
            return fail(TARSEL_VRX_ERROR_BUFFER_TOO_SMALL, kCategoryFileHeader, kPlaceTrailingTooFew);
        if (rest > counted)
            return fail(TARSEL_VRX_ERROR_HEADER_NOT_UNDERSTOOD, kCategoryFileHeader, kPlaceTrailingTooMany);
    } else {
        // Without trailing bytes, block 1 may be marked present only with size 0, and block 2 not
        // at all.
        if (block1 && size1 != 0)
            return fail(TARSEL_VRX_ERROR_HEADER_NOT_UNDERSTOOD, kCategoryFileHeader, kPlaceBlock1WithoutBytes);
        if (block2)
            return fail(TARSEL_VRX_ERROR_HEADER_NOT_UNDERSTOOD, kCategoryFileHeader, kPlaceBlock2WithoutBytes);
        if (size3 != 0 && size3 != kNotGiven)
            return fail(TARSEL_VRX_ERROR_HEADER_NOT_UNDERSTOOD, kCategoryFileHeader, kPlaceBlock3WithoutBytes);
        if (size4 != 0 && size4 != kNotGiven)
            return fail(TARSEL_VRX_ERROR_HEADER_NOT_UNDERSTOOD, kCategoryFileHeader, kPlaceBlock4WithoutBytes);
    }

    bool known = false;
    for (const ColorOrderEntry& e : kColorOrders) {
        if (e.colorOrder == field(h, kColorOrder)) {
            src.channelOrder = e.channelOrder;
            known = true;
        }
    }
    if (!known)
        return fail(TARSEL_VRX_ERROR_NOT_SUPPORTED, kCategoryFileHeader, kPlaceColorOrder);

    src.header = h;
    src.imageData = file + kFileHeaderSize;
    src.imageDataSize = dataSize;
    src.trailing = src.imageData + dataSize;
    src.trailingSize = rest;

    const uint8_t* data = src.imageData;
    if (mode == Mode::Decode) {
        if (field(h, kDataType) != kDataTypeEncoded)
            return fail(TARSEL_VRX_ERROR_NOT_VRX, kCategoryFileHeader, kPlaceDataTypeNotEncoded);
        if (dataSize >= 4 && std::memcmp(data, "VRX0", 4) == 0) {
            const uint32_t camera = field(h, kCameraTypeId);
            // A bare frame does not name its data type here, so the camera type decides; image
            // type 2 cannot result.
            src.imageType = camera == 4 || camera == 5 ? 1 : 0;
            src.codecHeader = false;
        } else if (dataSize >= 4 && std::memcmp(data, "VRUL", 4) == 0) {
            // The size test comes first, so that these loads, and those of the checksum fields in
            // executeFileDecode, stay inside the image data.
            if (dataSize < kCodecHeaderSize || loadBe32(data + 4) != 16 || loadBe32(data + 8) != 0)
                return fail(TARSEL_VRX_ERROR_BITSTREAM_INVALID, kCategoryFileHeader, kPlaceCodecHeaderValues);
            if (!imageTypeOfDataType(loadBe32(data + 12), &src.imageType))
                return fail(TARSEL_VRX_ERROR_BITSTREAM_INVALID, kCategoryFileHeader, kPlaceCodecHeaderDataType);
            src.codecHeader = true;
        } else {
            return fail(TARSEL_VRX_ERROR_BITSTREAM_INVALID, kCategoryFileHeader, kPlaceImageDataStart);
        }
    } else {
        if (field(h, kCameraTypeId) == 1)
            return fail(TARSEL_VRX_ERROR_NOT_SUPPORTED, kCategoryFileHeader, kPlaceCameraType);
        if (!imageTypeOfDataType(field(h, kDataType), &src.imageType))
            return fail(TARSEL_VRX_ERROR_NOT_SUPPORTED, kCategoryFileHeader, kPlaceDataTypeNotEncodable);
        src.width = field(h, kWidth);
        src.height = field(h, kHeight);
        // Samples must be packed without gaps at 12 or 13 bits: 4096 by 3072 pixels of 12 bits
        // need exactly 18874368 bytes. Starting the product with the 64-bit depth keeps it from
        // being computed in 32 bits.
        const uint64_t depth = src.imageType == 2 ? 13 : 12;
        if (dataSize != depth * src.width * src.height / 8)
            return fail(TARSEL_VRX_ERROR_HEADER_NOT_UNDERSTOOD, kCategoryFileHeader, kPlaceImageDataSize);
    }
    return TARSEL_VRX_SUCCESS;
}

// Shifts the offsets of the trailing blocks that qualify by delta (32-bit, as stored).
void shiftTrailingOffsets(uint8_t* header, uint32_t delta)
{
    // When the image data shrinks, delta wraps around and the addition wraps back: going from 1000
    // to 600 bytes gives 4294966896, which turns offset 5096 into 4696.
    if (block1Present(header))
        setField(header, kBlock1Offset, field(header, kBlock1Offset) + delta);
    if (block2Present(header))
        setField(header, kBlock2Offset, field(header, kBlock2Offset) + delta);
    if (field(header, kBlock3OffsetValid) == 1)
        setField(header, kBlock3Offset, field(header, kBlock3Offset) + delta);
    if (field(header, kBlock4OffsetValid) == 1)
        setField(header, kBlock4Offset, field(header, kBlock4Offset) + delta);
}

} // namespace
} // namespace vrx

// Owns the inner decoder, but not the file that source points into. The destructor also releases
// the decoder when creation fails halfway.
struct tarsel_vrx_file_decode_ctx {
    vrx::FileSource source;
    tarsel_vrx_decode_ctx* inner = nullptr;
    ~tarsel_vrx_file_decode_ctx() { tarsel_vrx_decode_destroy(inner); }
};

// Ownership is as in the decode context: the encoder belongs to it, the source bytes stay the
// caller's.
struct tarsel_vrx_file_encode_ctx {
    vrx::FileSource source;
    tarsel_vrx_encode_ctx* inner = nullptr;
    ~tarsel_vrx_file_encode_ctx() { tarsel_vrx_encode_destroy(inner); }
};

namespace vrx {
namespace {

uint64_t rawImageSize(const FileSource& src)
{
    return src.imageType <= 2 ? outputSize(src.imageType, src.width, src.height) : 0;
}

// Hands out a context on success and, with acceptDamaged, also along with
// TARSEL_VRX_ERROR_BITSTREAM_CORRUPTED; the caller then has an error status and a context to
// destroy. In the other cases out is not written and the unique_ptr frees what was built.
tarsel_vrx_status createFileDecoder(tarsel_vrx_file_decode_ctx** out, const uint8_t* file, uint64_t fileSize,
                                    uint32_t sliceCount, bool acceptDamaged)
{
    if (fileSize < kFileHeaderSize)
        return fail(TARSEL_VRX_ERROR_BUFFER_TOO_SMALL, kCategoryFileHeader, kPlaceShorterThanHeader);
    // Either magic will do; whether the image data is compressed is decided by the data type in
    // checkHeader.
    if (std::memcmp(file, "ULVO", 4) != 0 && std::memcmp(file, "TRSU", 4) != 0)
        return fail(TARSEL_VRX_ERROR_NOT_SUPPORTED, kCategoryFileDecode, kPlaceDecodeMagic);
    auto ctx = std::make_unique<tarsel_vrx_file_decode_ctx>();
    if (tarsel_vrx_status s = checkHeader(file, fileSize, Mode::Decode, ctx->source))
        return s;
    FileSource& src = ctx->source;
    const uint64_t skip = src.codecHeader ? kCodecHeaderSize : 0;
    const tarsel_vrx_status s = tarsel_vrx_decode_ctx_new(&ctx->inner, src.imageData + skip,
                                                          src.imageDataSize - skip, src.imageType, sliceCount);
    if (s != TARSEL_VRX_SUCCESS && !(s == TARSEL_VRX_ERROR_BITSTREAM_CORRUPTED && acceptDamaged))
        return s;
    if (tarsel_vrx_status size = tarsel_vrx_decode_image_size(ctx->inner, &src.width, &src.height))
        return size;
    *out = ctx.release();
    // Not simply success, as s may still report the accepted damage.
    return s;
}

// Each slice call needs the start of the same whole-file buffer, because the size check and the
// image position do not depend on the slice. Without a call for slice 0 the output lacks its
// header and trailing blocks.
tarsel_vrx_status executeFileDecode(const tarsel_vrx_file_decode_ctx& ctx, uint8_t* output, uint64_t outputSize,
                                    uint32_t sliceIndex)
{
    const FileSource& src = ctx.source;
    const uint64_t raw = rawImageSize(src);
    if (raw == 0 || !ctx.inner)
        return TARSEL_VRX_ERROR_INTERNAL;
    if (outputSize < kFileHeaderSize + raw + src.trailingSize)
        return fail(TARSEL_VRX_ERROR_BUFFER_TOO_SMALL, kCategoryFileDecode, kPlaceDecodeOutputTooSmall);
    if (sliceIndex == 0) {
        // The copy has to come before the field writes, which replace only what changes; the other
        // header fields pass through.
        std::memcpy(output, src.header, kFileHeaderSize);
        std::memcpy(output, "ULVO", 4);
        setField(output, kDataType, dataTypeOfImageType(src.imageType));
        setField(output, kImageDataSize, static_cast<uint32_t>(raw));
        shiftTrailingOffsets(output, static_cast<uint32_t>(raw - src.imageDataSize));
        // A bare frame carries no checksum of the raw image.
        setField(output, kChecksumType, src.codecHeader ? loadBe32(src.imageData + 16) : 0);
        setField(output, kChecksum, src.codecHeader ? loadBe32(src.imageData + 20) : 0);
        if (src.trailingSize)
            std::memcpy(output + kFileHeaderSize + raw, src.trailing, src.trailingSize);
    }
    return tarsel_vrx_decode_do(ctx.inner, output + kFileHeaderSize, raw, sliceIndex);
}

tarsel_vrx_status createFileEncoder(tarsel_vrx_file_encode_ctx** out, const uint8_t* file, uint64_t fileSize,
                                    uint32_t sliceCount)
{
    if (fileSize < kFileHeaderSize)
        return fail(TARSEL_VRX_ERROR_BUFFER_TOO_SMALL, kCategoryFileHeader, kPlaceShorterThanHeader);
    if (std::memcmp(file, "ULVO", 4) != 0)
        return fail(TARSEL_VRX_ERROR_NOT_SUPPORTED, kCategoryFileEncode, kPlaceEncodeMagic);
    auto ctx = std::make_unique<tarsel_vrx_file_encode_ctx>();
    if (tarsel_vrx_status s = checkHeader(file, fileSize, Mode::Encode, ctx->source))
        return s;
    const FileSource& src = ctx->source;
    if (tarsel_vrx_status s = tarsel_vrx_encode_ctx_new(&ctx->inner, src.imageType, src.channelOrder, src.imageData,
                                                        src.imageDataSize, src.width, src.height, sliceCount, 0))
        return s;
    *out = ctx.release();
    return TARSEL_VRX_SUCCESS;
}

// Serves both as the buffer size told to the caller and as the least size that execution accepts;
// 0 means that no frame size could be given.
uint64_t encodedFileWorstCase(const FileSource& src)
{
    const uint64_t frame = encodeWorstCase(src.imageType, src.width, src.height);
    return frame ? kFileHeaderSize + kCodecHeaderSize + frame + src.trailingSize : 0;
}

// The frame is coded straight into its final place behind both headers, and the rest is put around
// it. A frame of 600 bytes with 100 trailing bytes gives 624 bytes of image data and a file of
// 4820.
tarsel_vrx_status executeFileEncode(tarsel_vrx_file_encode_ctx& ctx, uint8_t* output, uint64_t outputSize,
                                    uint64_t* fileSizeOut, uint32_t sliceIndex)
{
    const FileSource& src = ctx.source;
    const uint64_t worst = encodedFileWorstCase(src);
    if (worst == 0 || !ctx.inner)
        return TARSEL_VRX_ERROR_INTERNAL;
    if (outputSize < worst)
        return TARSEL_VRX_ERROR_BUFFER_TOO_SMALL;
    uint64_t frameSize = 0;
    // Cannot go below zero, as outputSize is at least worst. Holding back the trailing bytes
    // ensures that they still fit behind a frame that fills its room.
    const uint64_t frameRoom = outputSize - kFileHeaderSize - src.trailingSize - kCodecHeaderSize;
    uint8_t* const frame = output + kFileHeaderSize + kCodecHeaderSize;
    if (tarsel_vrx_status s = tarsel_vrx_encode_do(ctx.inner, frame, frameRoom, &frameSize, sliceIndex))
        return s;
    // The frame is not complete yet: the call has succeeded, but fileSizeOut stays untouched.
    if (frameSize == 0)
        return TARSEL_VRX_SUCCESS;
    const uint64_t imageData = frameSize + kCodecHeaderSize;
    // The header field for the image data size has only 32 bits.
    if (imageData > UINT32_MAX)
        return TARSEL_VRX_ERROR_INTERNAL;

    // Only the finishing call writes the header, so a repeated call cannot undo it.
    std::memcpy(output, src.header, kFileHeaderSize);
    std::memcpy(output, "TRSU", 4);
    uint8_t* codec = output + kFileHeaderSize;
    std::memcpy(codec, "VRUL", 4);
    storeBe32(codec + 4, 16);
    storeBe32(codec + 8, 0);
    // Saved from the source header, because the same fields of the output will describe the
    // compressed data; the decoder puts them back.
    storeBe32(codec + 12, field(src.header, kDataType));
    storeBe32(codec + 16, field(src.header, kChecksumType));
    storeBe32(codec + 20, field(src.header, kChecksum));
    setField(output, kDataType, kDataTypeEncoded);
    setField(output, kImageDataSize, static_cast<uint32_t>(imageData));
    shiftTrailingOffsets(output, static_cast<uint32_t>(imageData - src.imageDataSize));
    setField(output, kChecksumType, 1);
    // Must follow the codec header writes, since the checksum covers those 24 bytes and the frame,
    // but not the trailing blocks.
    setField(output, kChecksum, DalvCrc32c::crc32cExtend(0, codec, static_cast<size_t>(imageData)));
    if (src.trailingSize)
        std::memcpy(output + kFileHeaderSize + imageData, src.trailing, src.trailingSize);
    *fileSizeOut = kFileHeaderSize + imageData + src.trailingSize;
    return TARSEL_VRX_SUCCESS;
}

} // namespace
} // namespace vrx

extern "C" {

// Sets *ctx to null before the other checks, so a non-null pointer next to an error status means
// that damaged input was accepted. Only the low byte of accept_damaged counts: 0x100 acts like 0.
tarsel_vrx_status tarsel_vrx_file_decode_ctx_new_from_encoded_file(tarsel_vrx_file_decode_ctx** ctx,
                                                                  const void* file, uint64_t file_size,
                                                                  uint32_t slice_count, uint32_t accept_damaged)
{
    if (!ctx)
        return TARSEL_VRX_ERROR_INVALID_ARGUMENTS;
    *ctx = nullptr;
    if (!file || slice_count == 0)
        return TARSEL_VRX_ERROR_INVALID_ARGUMENTS;
    return vrx::guarded([&] {
        return vrx::createFileDecoder(ctx, static_cast<const uint8_t*>(file), file_size, slice_count,
                                      (accept_damaged & 0xFF) != 0);
    });
}

// Gives the exact size, the same sum that executeFileDecode demands, or 0 for a null context.
uint64_t tarsel_vrx_file_decode_sizeof_output_vendor_file(const tarsel_vrx_file_decode_ctx* ctx)
{
    if (!ctx)
        return 0;
    const uint64_t raw = vrx::rawImageSize(ctx->source);
    return raw ? vrx::kFileHeaderSize + raw + ctx->source.trailingSize : 0;
}

tarsel_vrx_status tarsel_vrx_file_decode_execute_vendor_file(const tarsel_vrx_file_decode_ctx* ctx, void* output,
                                                            uint64_t output_size, uint32_t slice_index)
{
    if (!ctx || !output)
        return TARSEL_VRX_ERROR_INVALID_ARGUMENTS;
    return vrx::guarded([&] {
        return vrx::executeFileDecode(*ctx, static_cast<uint8_t*>(output), output_size, slice_index);
    });
}

// Null is allowed, since delete ignores it.
void tarsel_vrx_file_decode_destroy(tarsel_vrx_file_decode_ctx* ctx)
{
    delete ctx;
}

tarsel_vrx_status tarsel_vrx_file_encode_ctx_new_from_vendor_file(tarsel_vrx_file_encode_ctx** ctx, const void* file,
                                                                 uint64_t file_size, uint32_t slice_count)
{
    if (!ctx)
        return TARSEL_VRX_ERROR_INVALID_ARGUMENTS;
    *ctx = nullptr;
    if (!file || slice_count == 0)
        return TARSEL_VRX_ERROR_INVALID_ARGUMENTS;
    return vrx::guarded([&] {
        return vrx::createFileEncoder(ctx, static_cast<const uint8_t*>(file), file_size, slice_count);
    });
}

// This is an upper bound for the buffer; the real file size comes from the execute call that
// completes the frame.
uint64_t tarsel_vrx_file_encode_sizeof_output_encoded_file(const tarsel_vrx_file_encode_ctx* ctx)
{
    return ctx ? vrx::encodedFileWorstCase(ctx->source) : 0;
}

// Only the completing call writes encoded_file_size, so a caller that sets it to 0 beforehand can
// tell that call from the others.
tarsel_vrx_status tarsel_vrx_file_encode_execute_encoded_file(tarsel_vrx_file_encode_ctx* ctx, void* output,
                                                             uint64_t output_size, uint64_t* encoded_file_size,
                                                             uint32_t slice_index)
{
    if (!ctx || !output || !encoded_file_size)
        return TARSEL_VRX_ERROR_INVALID_ARGUMENTS;
    return vrx::guarded([&] {
        return vrx::executeFileEncode(*ctx, static_cast<uint8_t*>(output), output_size, encoded_file_size,
                                      slice_index);
    });
}

void tarsel_vrx_file_encode_destroy(tarsel_vrx_file_encode_ctx* ctx)
{
    delete ctx;
}

} // extern "C"
