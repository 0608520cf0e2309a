/* Tarsel Vrx codec: lossless coding of four-plane raw sensor frames.
 *
 * Every function that can fail returns a tarsel_vrx_status that tarsel_vrx_strerror explains;
 * size, version, text and mapping functions return their value directly (0 or -1 for bad input).
 * The library creates no threads and no exception leaves it. The caller owns every buffer; the
 * library owns only its contexts, from the create call to the matching destroy call. Create
 * functions clear their out-pointer first; destroy functions accept NULL.
 */
#ifndef TARSEL_VRX_H
#define TARSEL_VRX_H

#include <stdint.h>

#if defined(TARSEL_VRX_BUILDING)
#define TARSEL_VRX_API __attribute__((visibility("default")))
#else
#define TARSEL_VRX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t tarsel_vrx_status;

enum {
    TARSEL_VRX_SUCCESS = 0,
    TARSEL_VRX_ERROR_NOT_VRX = 101,
    TARSEL_VRX_ERROR_VERSION_TOO_HIGH = 102,
    TARSEL_VRX_ERROR_UNKNOWN = 103,
    TARSEL_VRX_ERROR_BITSTREAM_INVALID = 104,
    TARSEL_VRX_ERROR_BITSTREAM_CORRUPTED = 105,
    TARSEL_VRX_ERROR_VERSION_TOO_LOW = 106,
    TARSEL_VRX_ERROR_INVALID_ARGUMENTS = 201,
    TARSEL_VRX_ERROR_BUFFER_TOO_SMALL = 202,
    TARSEL_VRX_ERROR_NOT_SUPPORTED = 203,
    TARSEL_VRX_ERROR_HEADER_NOT_UNDERSTOOD = 204,
    TARSEL_VRX_ERROR_OUT_OF_MEMORY = 205,
    TARSEL_VRX_ERROR_INTERNAL = 300,
    TARSEL_VRX_ERROR_CUDA_DEVICE_INVALID = 301,
    TARSEL_VRX_ERROR_CUDA_PARAMETER_BUFFER_INVALID = 302,
    TARSEL_VRX_ERROR_CUDA_NOT_SUPPORTED = 303,
    TARSEL_VRX_ERROR_METAL_DEVICE_INVALID = 401,
    TARSEL_VRX_ERROR_METAL_NOT_SUPPORTED = 402
};

/* Output layout of decoding and input layout of encoding. */
typedef uint32_t tarsel_vrx_image_type;

enum {
    TARSEL_VRX_IMAGE_12BIT_PACKED = 0,         /* 12-bit, MSB first in 32-bit LE words, pairs swapped */
    TARSEL_VRX_IMAGE_12BIT_PACKED_REVERSE = 1, /* 12-bit, LSB first, little-endian */
    TARSEL_VRX_IMAGE_13BIT_PACKED = 2,         /* 13-bit, LSB first, little-endian */
    TARSEL_VRX_IMAGE_16BIT = 3,                /* one LE word a sample, low 16 bits */
    TARSEL_VRX_IMAGE_16BIT_15 = 4,             /* one LE word a sample, low 15 bits */
    TARSEL_VRX_IMAGE_16BIT_15_SWAPPED = 5      /* as 4, pairs swapped for layout code "TQL0" */
};

typedef struct tarsel_vrx_decode_ctx tarsel_vrx_decode_ctx;
typedef struct tarsel_vrx_encode_ctx tarsel_vrx_encode_ctx;
typedef struct tarsel_vrx_file_decode_ctx tarsel_vrx_file_decode_ctx;
typedef struct tarsel_vrx_file_encode_ctx tarsel_vrx_file_encode_ctx;

/* Utilities */
TARSEL_VRX_API int32_t tarsel_vrx_native_image_type_to_16bit(tarsel_vrx_image_type type);
TARSEL_VRX_API uint32_t tarsel_vrx_get_version(void);
/* Constant text, never freed; "Unknown error" for codes without a text. */
TARSEL_VRX_API const char* tarsel_vrx_strerror(tarsel_vrx_status status);
/* Version << 32 | category << 16 | place of the last failure that recorded one, process-wide. */
TARSEL_VRX_API uint64_t tarsel_vrx_error_detail_code(void);

/* Decode context. The frame bytes are not copied: they must stay valid and unchanged until the
 * context is destroyed. Status 105 also stores a usable context (damaged or missing rows). */
TARSEL_VRX_API tarsel_vrx_status tarsel_vrx_decode_ctx_new(tarsel_vrx_decode_ctx** ctx, const void* frame,
                                                           uint64_t frame_size, tarsel_vrx_image_type type,
                                                           uint32_t slice_count);
TARSEL_VRX_API tarsel_vrx_status tarsel_vrx_decode_image_size(const tarsel_vrx_decode_ctx* ctx, uint32_t* width,
                                                              uint32_t* height);
TARSEL_VRX_API void tarsel_vrx_decode_destroy(tarsel_vrx_decode_ctx* ctx);

/* CPU decoding: one call per slice index 0 .. slice_count-1, in any order, on any threads, also at
 * the same time; each call writes only the rows of its slice. */
TARSEL_VRX_API uint64_t tarsel_vrx_decode_sizeof_output_buffer(tarsel_vrx_image_type type, uint32_t width,
                                                               uint32_t height);
TARSEL_VRX_API tarsel_vrx_status tarsel_vrx_decode_do(const tarsel_vrx_decode_ctx* ctx, void* output,
                                                      uint64_t output_size, uint32_t slice_index);

/* Metal decoding. command_queue is an MTL::CommandQueue*, the buffers are MTL::Buffer* of the
 * platform Metal layer. One compute dispatch on the caller's queue; with wait non-zero the call
 * returns after the GPU finished. The parameter buffer must not be reused before that. */
TARSEL_VRX_API uint64_t tarsel_vrx_decode_metal_sizeof_parameter_buffer(const tarsel_vrx_decode_ctx* ctx);
TARSEL_VRX_API uint64_t tarsel_vrx_decode_metal_recommended_sizeof_input_buffer(const tarsel_vrx_decode_ctx* ctx);
TARSEL_VRX_API tarsel_vrx_status tarsel_vrx_decode_metal_do(const tarsel_vrx_decode_ctx* ctx, void* command_queue,
                                                            void* parameter_buffer, void* input_buffer,
                                                            uint64_t input_offset, void* output_buffer,
                                                            uint8_t wait);

/* Encoding of one image of type 0..2. The image is borrowed until the last slice is encoded.
 * flags bit 0: chunk order plane by plane (set) or row by row (clear). Call tarsel_vrx_encode_do
 * once per slice index with the same output buffer; the call that finishes the last slice joins
 * the frame at the buffer's start and reports its size, every other call reports 0. */
TARSEL_VRX_API tarsel_vrx_status tarsel_vrx_encode_ctx_new(tarsel_vrx_encode_ctx** ctx, tarsel_vrx_image_type type,
                                                           uint32_t channel_order, const void* data,
                                                           uint64_t data_size, uint32_t width, uint32_t height,
                                                           uint32_t slice_count, uint32_t flags);
TARSEL_VRX_API uint64_t tarsel_vrx_encode_sizeof_output_buffer(tarsel_vrx_image_type type, uint32_t width,
                                                               uint32_t height);
TARSEL_VRX_API tarsel_vrx_status tarsel_vrx_encode_do(tarsel_vrx_encode_ctx* ctx, void* output, uint64_t output_size,
                                                      uint64_t* encoded_size, uint32_t slice_index);
TARSEL_VRX_API void tarsel_vrx_encode_destroy(tarsel_vrx_encode_ctx* ctx);

/* Whole-file conversion between encoded frame files (.qrx) and single-frame raw files (.qrv).
 * The source file is borrowed until the last execute call. */
TARSEL_VRX_API tarsel_vrx_status tarsel_vrx_file_decode_ctx_new_from_encoded_file(tarsel_vrx_file_decode_ctx** ctx,
                                                                                  const void* file,
                                                                                  uint64_t file_size,
                                                                                  uint32_t slice_count,
                                                                                  uint32_t accept_damaged);
TARSEL_VRX_API uint64_t tarsel_vrx_file_decode_sizeof_output_vendor_file(const tarsel_vrx_file_decode_ctx* ctx);
TARSEL_VRX_API tarsel_vrx_status tarsel_vrx_file_decode_execute_vendor_file(const tarsel_vrx_file_decode_ctx* ctx,
                                                                            void* output, uint64_t output_size,
                                                                            uint32_t slice_index);
TARSEL_VRX_API void tarsel_vrx_file_decode_destroy(tarsel_vrx_file_decode_ctx* ctx);

TARSEL_VRX_API tarsel_vrx_status tarsel_vrx_file_encode_ctx_new_from_vendor_file(tarsel_vrx_file_encode_ctx** ctx,
                                                                                 const void* file,
                                                                                 uint64_t file_size,
                                                                                 uint32_t slice_count);
TARSEL_VRX_API uint64_t tarsel_vrx_file_encode_sizeof_output_encoded_file(const tarsel_vrx_file_encode_ctx* ctx);
/* The call that finishes the last slice writes the file header and stores the file size. */
TARSEL_VRX_API tarsel_vrx_status tarsel_vrx_file_encode_execute_encoded_file(tarsel_vrx_file_encode_ctx* ctx,
                                                                             void* output, uint64_t output_size,
                                                                             uint64_t* encoded_file_size,
                                                                             uint32_t slice_index);
TARSEL_VRX_API void tarsel_vrx_file_encode_destroy(tarsel_vrx_file_encode_ctx* ctx);

#ifdef __cplusplus
}
#endif

#endif /* TARSEL_VRX_H */
