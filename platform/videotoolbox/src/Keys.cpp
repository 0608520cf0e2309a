// The built-in string constants of the three frameworks, immortal objects; one table.

#include "Object.h"

#include <VideoToolbox/VideoToolbox.h>

// Each row gives a constant's name and its text, and the table is expanded twice below, so a new
// key needs one row here. The text is what CFEqual compares: a string made at run time with the
// text "Width" finds the same entry as kCVPixelBufferWidthKey. Two keys used in one dictionary
// therefore need different texts.
#define DALV_VT_KEYS(X)                                                                                        \
    X(kCVPixelBufferPixelFormatTypeKey, "PixelFormatType")                                                    \
    X(kCVPixelBufferWidthKey, "Width")                                                                        \
    X(kCVPixelBufferHeightKey, "Height")                                                                      \
    X(kCVPixelBufferMetalCompatibilityKey, "MetalCompatibility")                                              \
    X(kCVPixelBufferBytesPerRowAlignmentKey, "BytesPerRowAlignment")                                          \
    X(kCVImageBufferYCbCrMatrixKey, "CVImageBufferYCbCrMatrix")                                               \
    X(kCVImageBufferYCbCrMatrix_ITU_R_709_2, "ITU_R_709_2")                                                   \
    X(kCVImageBufferYCbCrMatrix_ITU_R_601_4, "ITU_R_601_4")                                                   \
    X(kCVImageBufferYCbCrMatrix_ITU_R_2020, "ITU_R_2020")                                                     \
    X(kCVImageBufferAlphaChannelIsOpaque, "AlphaChannelIsOpaque")                                             \
    X(kCVPixelFormatConstant, "PixelFormat")                                                                  \
    X(kCVPixelFormatBitsPerBlock, "BitsPerBlock")                                                             \
    X(kCVPixelFormatContainsAlpha, "ContainsAlpha")                                                           \
    X(kCVPixelFormatContainsYCbCr, "ContainsYCbCr")                                                           \
    X(kVTVideoEncoderSpecification_EnableHardwareAcceleratedVideoEncoder, "EnableHardwareAcceleratedVideoEncoder") \
    X(kVTCompressionPropertyKey_NumberOfPendingFrames, "NumberOfPendingFrames")                               \
    X(kVTCompressionPropertyKey_YCbCrMatrix, "YCbCrMatrix")                                                   \
    X(kVTEncodeFrameOptionKey_ForceKeyFrame, "ForceKeyFrame")

namespace {
// The row for kCVPixelBufferWidthKey becomes an object named kCVPixelBufferWidthKeyObject with the
// text "Width". These objects stay private to this file; only their addresses leave it.
#define DALV_VT_KEY_OBJECT(name, text) const DalvCFString name##Object(text, true);
DALV_VT_KEYS(DALV_VT_KEY_OBJECT)
#undef DALV_VT_KEY_OBJECT
} // namespace

// Must come after the objects whose addresses it takes. A const at namespace scope is local to its
// file unless an earlier declaration makes it extern, so the framework header has to stay included
// above.
#define DALV_VT_KEY_DEFINE(name, text) const CFStringRef name = &name##Object;
DALV_VT_KEYS(DALV_VT_KEY_DEFINE)
#undef DALV_VT_KEY_DEFINE
