#pragma once

#include "DalvLib/Sdk/DecoderParameters.h"
#include "DalvLib/Sdk/FrameCaptureSet.h"
#include "DalvLib/Sdk/LookDescriptor.h"
#include "DalvLib/Sdk/PictureTrackDescriptor.h"
#include "DalvLib/Sdk/PixelFormatConverterParameters.h"

#include <cstdint>

// Records with every optional field filled, and field-by-field comparisons (gtest expectations).
namespace DalvLibTest {

// Non-ASCII texts, a three-entry pixel mask, every option set.
DalvLib::Sdk::UlvoRawPictureTrackDescriptor filledRawDescriptor();
DalvLib::Sdk::UlvoCorePictureTrackDescriptor filledCoreDescriptor();
DalvLib::Sdk::UncompressedPictureTrackDescriptor filledUncompressedDescriptor();
DalvLib::Sdk::VideoPictureTrackDescriptor filledVideoDescriptor();
DalvLib::Sdk::UlvoRawDecoderParameters filledRawParameters();
DalvLib::Sdk::UlvoCoreDecoderParameters filledCoreParameters();
DalvLib::Sdk::PixelFormatConverterParameters filledConverterParameters();
DalvLib::Sdk::UlvoRawFrameCaptureSet filledRawCaptureSet();
DalvLib::Sdk::UlvoCoreFrameCaptureSet filledCoreCaptureSet();
DalvLib::Sdk::UncompressedFrameCaptureSet filledUncompressedCaptureSet();
DalvLib::Sdk::VideoFrameCaptureSet filledVideoCaptureSet();

// A Lut3d of meshPoints^3 RGB points with a ramp of values; every option set when filled.
DalvLib::Sdk::Lut3d sampleLut(std::uint32_t meshPoints, bool filled);
// Every operator kind: CDL, matrix, 1D LUT, 3D LUT of lutMeshPoints (0: empty data) with a design blob
// of designBytes, a colour-space transform with a colour space and one with an SDR/HDR pair.
DalvLib::Sdk::LookDescriptor filledLook(std::uint32_t lutMeshPoints, std::size_t designBytes);

void expectSame(const DalvLib::Sdk::UlvoRawPictureTrackDescriptor& a, const DalvLib::Sdk::UlvoRawPictureTrackDescriptor& b);
void expectSame(const DalvLib::Sdk::UlvoCorePictureTrackDescriptor& a, const DalvLib::Sdk::UlvoCorePictureTrackDescriptor& b);
void expectSame(const DalvLib::Sdk::UncompressedPictureTrackDescriptor& a,
                const DalvLib::Sdk::UncompressedPictureTrackDescriptor& b);
void expectSame(const DalvLib::Sdk::VideoPictureTrackDescriptor& a, const DalvLib::Sdk::VideoPictureTrackDescriptor& b);
// The library's own lensSqueezeOverride and fitAspectMode are not compared.
void expectSame(const DalvLib::Sdk::UlvoRawDecoderParameters& a, const DalvLib::Sdk::UlvoRawDecoderParameters& b);
void expectSame(const DalvLib::Sdk::UlvoCoreDecoderParameters& a, const DalvLib::Sdk::UlvoCoreDecoderParameters& b);
void expectSame(const DalvLib::Sdk::PixelFormatConverterParameters& a,
                const DalvLib::Sdk::PixelFormatConverterParameters& b);
void expectSame(const DalvLib::Sdk::UlvoRawFrameCaptureSet& a, const DalvLib::Sdk::UlvoRawFrameCaptureSet& b);
void expectSame(const DalvLib::Sdk::UlvoCoreFrameCaptureSet& a, const DalvLib::Sdk::UlvoCoreFrameCaptureSet& b);
void expectSame(const DalvLib::Sdk::UncompressedFrameCaptureSet& a, const DalvLib::Sdk::UncompressedFrameCaptureSet& b);
void expectSame(const DalvLib::Sdk::VideoFrameCaptureSet& a, const DalvLib::Sdk::VideoFrameCaptureSet& b);
void expectSame(const DalvLib::Sdk::Lut3d& a, const DalvLib::Sdk::Lut3d& b);
void expectSame(const DalvLib::Sdk::Cdl& a, const DalvLib::Sdk::Cdl& b);
// fileName is not compared: it is not part of the element.
void expectSame(const DalvLib::Sdk::LookDescriptor& a, const DalvLib::Sdk::LookDescriptor& b);

} // namespace DalvLibTest
