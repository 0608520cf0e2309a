#pragma once

#include "UlvoImageSdk/Export.h"
#include "UlvoImageSdk/NameTable.h"

// Name functions: element tags, property names and enumerator texts. Each returns a
// zero-terminated text that lives for the whole process; callable from any thread, also
// before initialize().

#define ULVO_DECLARE_NAME(function, text) ULVO_SDK_API const char* function() noexcept;

namespace UlvoImageSdk::Metadata::Structural {
namespace Elements { ULVO_NAMES_STRUCTURAL_ELEMENTS(ULVO_DECLARE_NAME) }
namespace Properties { ULVO_NAMES_STRUCTURAL_PROPERTIES(ULVO_DECLARE_NAME) }
namespace PictureEssenceCoding { ULVO_NAMES_STRUCTURAL_PICTURE_ESSENCE_CODING(ULVO_DECLARE_NAME) }
namespace ColorPrimaries { ULVO_NAMES_STRUCTURAL_COLOR_PRIMARIES(ULVO_DECLARE_NAME) }
namespace TransferCurve { ULVO_NAMES_STRUCTURAL_TRANSFER_CURVE(ULVO_DECLARE_NAME) }
namespace WhitePoint { ULVO_NAMES_STRUCTURAL_WHITE_POINT(ULVO_DECLARE_NAME) }
namespace ColorimetricDataSet { ULVO_NAMES_STRUCTURAL_COLORIMETRIC_DATA_SET(ULVO_DECLARE_NAME) }
namespace NoiseReductionMode { ULVO_NAMES_STRUCTURAL_NOISE_REDUCTION_MODE(ULVO_DECLARE_NAME) }
namespace ColorFilterArrayLayout { ULVO_NAMES_STRUCTURAL_COLOR_FILTER_ARRAY_LAYOUT(ULVO_DECLARE_NAME) }
namespace BitPackingType { ULVO_NAMES_STRUCTURAL_BIT_PACKING_TYPE(ULVO_DECLARE_NAME) }
namespace ProxyMode { ULVO_NAMES_STRUCTURAL_PROXY_MODE(ULVO_DECLARE_NAME) }
namespace PixelFormat { ULVO_NAMES_STRUCTURAL_PIXEL_FORMAT(ULVO_DECLARE_NAME) }
} // namespace UlvoImageSdk::Metadata::Structural

namespace UlvoImageSdk::Look {
namespace Elements { ULVO_NAMES_LOOK_ELEMENTS(ULVO_DECLARE_NAME) }
namespace Properties { ULVO_NAMES_LOOK_PROPERTIES(ULVO_DECLARE_NAME) }
} // namespace UlvoImageSdk::Look

namespace UlvoImageSdk::Transform {
namespace UlvoDecoder {
namespace Elements { ULVO_NAMES_DECODER_ELEMENTS(ULVO_DECLARE_NAME) }
namespace Properties { ULVO_NAMES_DECODER_PROPERTIES(ULVO_DECLARE_NAME) }
} // namespace UlvoDecoder
namespace UlvoRawDecoder {
namespace Elements { ULVO_NAMES_RAW_DECODER_ELEMENTS(ULVO_DECLARE_NAME) }
namespace Properties { ULVO_NAMES_RAW_DECODER_PROPERTIES(ULVO_DECLARE_NAME) }
namespace DebayerMode { ULVO_NAMES_RAW_DECODER_DEBAYER_MODE(ULVO_DECLARE_NAME) }
namespace InputBinning { ULVO_NAMES_RAW_DECODER_INPUT_BINNING(ULVO_DECLARE_NAME) }
} // namespace UlvoRawDecoder
namespace UlvoCoreDecoder {
namespace Elements { ULVO_NAMES_CORE_DECODER_ELEMENTS(ULVO_DECLARE_NAME) }
namespace Properties { ULVO_NAMES_CORE_DECODER_PROPERTIES(ULVO_DECLARE_NAME) }
} // namespace UlvoCoreDecoder
namespace PixelFormatConverter {
namespace Elements { ULVO_NAMES_PIXEL_FORMAT_CONVERTER_ELEMENTS(ULVO_DECLARE_NAME) }
namespace Properties { ULVO_NAMES_PIXEL_FORMAT_CONVERTER_PROPERTIES(ULVO_DECLARE_NAME) }
} // namespace PixelFormatConverter
} // namespace UlvoImageSdk::Transform

#undef ULVO_DECLARE_NAME
