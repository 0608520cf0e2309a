#pragma once

#include "DalvLib/Sdk/DecoderParameters.h"
#include "DalvLib/Sdk/FrameCaptureSet.h"
#include "DalvLib/Sdk/LookDescriptor.h"
#include "DalvLib/Sdk/PictureTrackDescriptor.h"
#include "DalvLib/Sdk/PixelFormatConverterParameters.h"

#include <UlvoImageSdk/Metadata.h>

// The records to and from the image SDK's metadata element trees. toMetaElement builds a new tree
// held only by the returned pointer. fromMetaElement only reads the element and does not check its
// tag; elements are outside input. A required property that is missing or does not convert throws
// the SDK's UlvoImageSdk::Result; a missing structural sub-element, a short array or an unknown look
// operator throws ErrorValue INVALID_FORMAT naming it; enumeration texts fail as their converters do.
// Any thread; no state.
namespace DalvLib::Sdk {

using MetaElementPtr = UlvoImageSdk::SharedPtr<const UlvoImageSdk::Metadata::IMetaElement>;

MetaElementPtr toMetaElement(const UlvoRawPictureTrackDescriptor& record);
MetaElementPtr toMetaElement(const UlvoCorePictureTrackDescriptor& record);
MetaElementPtr toMetaElement(const UncompressedPictureTrackDescriptor& record);
MetaElementPtr toMetaElement(const VideoPictureTrackDescriptor& record);
MetaElementPtr toMetaElement(const UlvoRawFrameCaptureSet& record);
MetaElementPtr toMetaElement(const UlvoCoreFrameCaptureSet& record);
MetaElementPtr toMetaElement(const UncompressedFrameCaptureSet& record);
MetaElementPtr toMetaElement(const VideoFrameCaptureSet& record);
// The library's own lensSqueezeOverride and fitAspectMode are not written.
MetaElementPtr toMetaElement(const UlvoRawDecoderParameters& record);
MetaElementPtr toMetaElement(const UlvoCoreDecoderParameters& record);
MetaElementPtr toMetaElement(const PixelFormatConverterParameters& record);
// The look's fileName is not written.
MetaElementPtr toMetaElement(const LookDescriptor& record);
MetaElementPtr toMetaElement(const Lut3d& record);

template <typename T>
T fromMetaElement(const UlvoImageSdk::Metadata::IMetaElement& element);

template <> UlvoRawPictureTrackDescriptor fromMetaElement<UlvoRawPictureTrackDescriptor>(const UlvoImageSdk::Metadata::IMetaElement&);
template <> UlvoCorePictureTrackDescriptor fromMetaElement<UlvoCorePictureTrackDescriptor>(const UlvoImageSdk::Metadata::IMetaElement&);
template <> UncompressedPictureTrackDescriptor fromMetaElement<UncompressedPictureTrackDescriptor>(const UlvoImageSdk::Metadata::IMetaElement&);
template <> VideoPictureTrackDescriptor fromMetaElement<VideoPictureTrackDescriptor>(const UlvoImageSdk::Metadata::IMetaElement&);
template <> UlvoRawFrameCaptureSet fromMetaElement<UlvoRawFrameCaptureSet>(const UlvoImageSdk::Metadata::IMetaElement&);
template <> UlvoCoreFrameCaptureSet fromMetaElement<UlvoCoreFrameCaptureSet>(const UlvoImageSdk::Metadata::IMetaElement&);
template <> UncompressedFrameCaptureSet fromMetaElement<UncompressedFrameCaptureSet>(const UlvoImageSdk::Metadata::IMetaElement&);
template <> VideoFrameCaptureSet fromMetaElement<VideoFrameCaptureSet>(const UlvoImageSdk::Metadata::IMetaElement&);
// lensSqueezeOverride and fitAspectMode come back absent.
template <> UlvoRawDecoderParameters fromMetaElement<UlvoRawDecoderParameters>(const UlvoImageSdk::Metadata::IMetaElement&);
template <> UlvoCoreDecoderParameters fromMetaElement<UlvoCoreDecoderParameters>(const UlvoImageSdk::Metadata::IMetaElement&);
template <> PixelFormatConverterParameters fromMetaElement<PixelFormatConverterParameters>(const UlvoImageSdk::Metadata::IMetaElement&);
// fileName stays absent.
template <> LookDescriptor fromMetaElement<LookDescriptor>(const UlvoImageSdk::Metadata::IMetaElement&);
template <> Lut3d fromMetaElement<Lut3d>(const UlvoImageSdk::Metadata::IMetaElement&);

} // namespace DalvLib::Sdk
