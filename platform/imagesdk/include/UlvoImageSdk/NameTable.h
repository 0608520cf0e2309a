/*
 * Keeps the library's name texts as macro lists: a list applies the macro X it is given to one
 * entry after another, so the same entries can become declarations, definitions or table rows.
 * Nothing stands between the entries, so X must bring its own semicolon or comma. ULVO_NAME_GROUPS
 * works one level up: it hands each list's macro name, not yet expanded, to G with a namespace
 * path, and G can then call that list with an X of its own. A new list has to be added there too,
 * or code that walks the groups misses it.
 */
#pragma once

// Every name text of the library, one list per name-function namespace:
// X(function, "text"). Names.h declares the functions, the library defines them, and
// anything that needs all names (dumps, tests) reads these lists.

#define ULVO_NAMES_STRUCTURAL_ELEMENTS(X)                                  \
    X(ulvoRawPictureTrackDescriptor, "ulvoRawPictureTrackDescriptor")      \
    X(ulvoCorePictureTrackDescriptor, "ulvoCorePictureTrackDescriptor")    \
    X(uncompressedPictureTrackDescriptor, "uncompressedPictureTrackDescriptor") \
    X(colorSpace, "colorSpace")                                            \
    X(textureGen1, "textureGen1")                                          \
    X(textureGen2, "textureGen2")                                          \
    X(ulvoRawFrameCaptureSet, "ulvoRawFrameCaptureSet")                    \
    X(ulvoCoreFrameCaptureSet, "ulvoCoreFrameCaptureSet")                  \
    X(uncompressedFrameCaptureSet, "uncompressedFrameCaptureSet")

// A // comment between two entries would swallow all entries after it, because the preprocessor
// joins continued lines before it removes comments; notes belong above the #define. Some property
// names return as a value list further down: whitePoint is the property,
// ULVO_NAMES_STRUCTURAL_WHITE_POINT holds texts for it. The baseImage names mirror the stored and
// sampled names (sampledWidth, baseImageSampledWidth); the display names have no such twin.
#define ULVO_NAMES_STRUCTURAL_PROPERTIES(X)                                \
    X(storedWidth, "storedWidth")                                          \
    X(storedHeight, "storedHeight")                                        \
    X(sampledXOffset, "sampledXOffset")                                    \
    X(sampledYOffset, "sampledYOffset")                                    \
    X(sampledWidth, "sampledWidth")                                        \
    X(sampledHeight, "sampledHeight")                                      \
    X(displayXOffset, "displayXOffset")                                    \
    X(displayYOffset, "displayYOffset")                                    \
    X(displayWidth, "displayWidth")                                        \
    X(displayHeight, "displayHeight")                                      \
    X(clipStartFrameNumber, "clipStartFrameNumber")                        \
    X(sensorName, "sensorName")                                            \
    X(imageProcessingModel, "imageProcessingModel")                        \
    X(flip, "flip")                                                        \
    X(flop, "flop")                                                        \
    X(exposureIndex, "exposureIndex")                                      \
    X(unitCalibrationData, "unitCalibrationData")                          \
    X(maxSampleValue, "maxSampleValue")                                    \
    X(pictureEssenceCoding, "pictureEssenceCoding")                        \
    X(colorFilterArrayLayout, "colorFilterArrayLayout")                    \
    X(colorimetricDataSet, "colorimetricDataSet")                          \
    X(bitPackingType, "bitPackingType")                                    \
    X(minimumRequiredImageProcessingVersion, "minimumRequiredImageProcessingVersion") \
    X(tbccForwardDataSets, "tbccForwardDataSets")                          \
    X(tbccForwardFilterMap, "tbccForwardFilterMap")                        \
    X(imageProcessingModelParametersDataArray, "imageProcessingModelParametersDataArray") \
    X(temporalProcessingApplied, "temporalProcessingApplied")              \
    X(noiseReductionMode, "noiseReductionMode")                            \
    X(noiseReductionStrength, "noiseReductionStrength")                    \
    X(imageSharpness, "imageSharpness")                                    \
    X(imageDetail, "imageDetail")                                          \
    X(textureData, "textureData")                                          \
    X(baseImageSampledHeight, "baseImageSampledHeight")                    \
    X(baseImageSampledWidth, "baseImageSampledWidth")                      \
    X(baseImageSampledXOffset, "baseImageSampledXOffset")                  \
    X(baseImageSampledYOffset, "baseImageSampledYOffset")                  \
    X(baseImageStoredHeight, "baseImageStoredHeight")                      \
    X(baseImageStoredWidth, "baseImageStoredWidth")                        \
    X(pixelFormat, "pixelFormat")                                          \
    X(videoRenderingVersion, "videoRenderingVersion")                      \
    X(ndFilterIndex, "ndFilterIndex")                                      \
    X(colorTemperature, "colorTemperature")                                \
    X(tint, "tint")                                                        \
    X(pitch, "pitch")                                                      \
    X(colorPrimaries, "colorPrimaries")                                    \
    X(whitePoint, "whitePoint")                                            \
    X(transferCurve, "transferCurve")

// Function and text are spelled alike here, so a slip in one of the two columns still compiles;
// compare both when adding an entry. A reverse form exists for 12 bit only, so its name cannot be
// built by adding a suffix to any entry.
#define ULVO_NAMES_STRUCTURAL_PICTURE_ESSENCE_CODING(X)                    \
    X(ulvoraw_uncompressed_12bit, "ulvoraw_uncompressed_12bit")            \
    X(ulvoraw_uncompressed_12bit_reverse, "ulvoraw_uncompressed_12bit_reverse") \
    X(ulvoraw_uncompressed_13bit, "ulvoraw_uncompressed_13bit")

// X cannot make these texts from the function names with #: an identifier may not hold a dot, so
// "Rec.709" is reached through rec709, and "Gamvo3" loses its capital in gamvo3.
// ColorSpaceRef::primaries in Look.h takes texts of this form. An entry names primaries alone; P3,
// for one, is in use with both a D65 and a DCI white, so the white point has to be given
// separately.
#define ULVO_NAMES_STRUCTURAL_COLOR_PRIMARIES(X)                           \
    X(gamvo3, "Gamvo3")                                                    \
    X(gamvo4, "Gamvo4")                                                    \
    X(rec709, "Rec.709")                                                   \
    X(rec2020, "Rec.2020")                                                 \
    X(p3, "P3")                                                            \
    X(ap0, "AP0")

// "Tonra3" and "Tonra4" are spelled a second time in LogCurves.h, which does not include this
// header, so the two places must be kept equal by hand. The curves are not interchangeable: with
// the parameters there, linear 0.18 gives a code of about 0.400 on Tonra3 and about 0.380 on
// Tonra4. The other curves have no parameters in that table.
#define ULVO_NAMES_STRUCTURAL_TRANSFER_CURVE(X)                            \
    X(bt1886, "BT.1886")                                                   \
    X(dci, "DCI")                                                          \
    X(hlg, "HLG")                                                          \
    X(linear, "linear")                                                    \
    X(tonra3, "Tonra3")                                                    \
    X(tonra4, "Tonra4")                                                    \
    X(pq, "PQ")

// dci with the text "DCI" is also an entry of the transfer curve list. Each list has its own
// namespace, which keeps the two functions apart; code that opens both namespaces must qualify the
// name. The text alone does not tell which of the two is meant, only the property or field that
// holds it does.
#define ULVO_NAMES_STRUCTURAL_WHITE_POINT(X)                               \
    X(d60, "D60")                                                          \
    X(d65, "D65")                                                          \
    X(dci, "DCI")

// The function name is the text in lower case with an underscore between its parts, and the hyphen
// becomes an underscore as well: "K4RevA-QVND" is k4_rev_a_qvnd. K3X and cameraSpecific have no
// QVND partner, so code must not form one by appending "-QVND" to whatever text it holds.
#define ULVO_NAMES_STRUCTURAL_COLORIMETRIC_DATA_SET(X)                     \
    X(k2_x, "K2X")                                                         \
    X(k2_x_qvnd, "K2X-QVND")                                               \
    X(k3_rev_b, "K3RevB")                                                  \
    X(k3_rev_b_qvnd, "K3RevB-QVND")                                        \
    X(k3_rev_c, "K3RevC")                                                  \
    X(k3_rev_c_qvnd, "K3RevC-QVND")                                        \
    X(k3_x, "K3X")                                                         \
    X(k4_rev_a, "K4RevA")                                                  \
    X(k4_rev_a_qvnd, "K4RevA-QVND")                                        \
    X(camera_specific, "cameraSpecific")

// "off" is a text like the other entry, not a bool: a property value made from it reaches a
// visitor through visit(const char*, std::size_t), and visit(bool) is not called. The raw
// decoder's input binning list has an off of its own.
#define ULVO_NAMES_STRUCTURAL_NOISE_REDUCTION_MODE(X)                      \
    X(off, "off")                                                          \
    X(uvnr1, "uvnr1")

// By the usual convention the four letters give the 2 x 2 block row by row: rggb is R G above G B.
// Moving the origin by one column turns rggb into grbg, and by one row into gbrg, so a crop at an
// odd offset changes the layout. The pixel format list holds the same four layouts in a different
// order, so a position in one list must not be used as a position in the other.
#define ULVO_NAMES_STRUCTURAL_COLOR_FILTER_ARRAY_LAYOUT(X)                 \
    X(bggr, "bggr")                                                        \
    X(gbrg, "gbrg")                                                        \
    X(grbg, "grbg")                                                        \
    X(none, "none")                                                        \
    X(rggb, "rggb")

// Capitals are part of the text: "unpacked_LSB_16bit" must be written with LSB in upper case.
// Taking the text from the function, rather than typing it again, lets the compiler catch a
// misspelling.
#define ULVO_NAMES_STRUCTURAL_BIT_PACKING_TYPE(X)                          \
    X(packed, "packed")                                                    \
    X(unpacked_LSB_16bit, "unpacked_LSB_16bit")

// These texts lie in the Structural namespace, while the property called proxyMode is in
// ULVO_NAMES_CORE_DECODER_PROPERTIES, so code that sets it needs names from two namespaces. none
// is also an entry of the colour filter array list.
#define ULVO_NAMES_STRUCTURAL_PROXY_MODE(X)                                \
    X(none, "none")                                                        \
    X(fullBase, "fullBase")                                                \
    X(halfBase, "halfBase")                                                \
    X(quarterBase, "quarterBase")

// The clip library reads these with its JSON pixel-format reader, so they are its JSON texts.
#define ULVO_NAMES_STRUCTURAL_PIXEL_FORMAT(X)                              \
    X(monochrome_ushort, "monochrome/ushort")                              \
    X(monochrome_float, "monochrome/float")                                \
    X(bayer_grbg_ushort, "bayer/grbg/ushort")                              \
    X(bayer_gbrg_ushort, "bayer/gbrg/ushort")                              \
    X(bayer_bggr_ushort, "bayer/bggr/ushort")                              \
    X(bayer_rggb_ushort, "bayer/rggb/ushort")                              \
    X(rgba_ushort_interleaved, "rgba/ushort/interleaved")                  \
    X(rgba_float_interleaved, "rgba/float/interleaved")                    \
    X(rgb_ushort_interleaved, "rgb/ushort/interleaved")                    \
    X(rgb_float_interleaved, "rgb/float/interleaved")                      \
    X(aycbcr_ushort_interleaved, "aycbcr/ushort/interleaved")

// Sub-elements may share a tag, so for cdl and lut3d the position decides which one is used:
// burnCdlInto3dLut takes the first cdl, burnColorSpaceConversionInto3dLut the last lut3d,
// createAdobeCube the first lut3d. sdrLut3d and hdrLut3d are tags of their own, not further lut3d
// elements. The parsers in Look.h give a lookDescriptor as the root.
#define ULVO_NAMES_LOOK_ELEMENTS(X)                                        \
    X(lookDescriptor, "lookDescriptor")                                    \
    X(operatorList, "operatorList")                                        \
    X(cdl, "cdl")                                                          \
    X(satNode, "satNode")                                                  \
    X(sopNode, "sopNode")                                                  \
    X(matrix, "matrix")                                                    \
    X(lut1d, "lut1d")                                                      \
    X(lut3d, "lut3d")                                                      \
    X(colorSpaceTransform, "colorSpaceTransform")                          \
    X(customDrtLuts, "customDrtLuts")                                      \
    X(sdrLut3d, "sdrLut3d")                                                \
    X(hdrLut3d, "hdrLut3d")                                                \
    X(sourceColorSpace, "sourceColorSpace")                                \
    X(targetColorSpace, "targetColorSpace")                                \
    X(ulvoColorSpace, "ulvoColorSpace")

// burnIntensityInto3dLut works lutIntensity into data and then removes it, since leaving it would
// apply the intensity twice: with identity 0.5, data 0.7 and intensity 0.5 the new data is 0.5 +
// 0.5 x 0.2 = 0.6. meshPoints counts the grid points of one axis, so 33 stands for 33 x 33 x 33 =
// 35937 points. videoRenderingVersion is a structural property name too, with the same text.
#define ULVO_NAMES_LOOK_PROPERTIES(X)                                      \
    X(description, "description")                                          \
    X(cdlSaturation, "cdlSaturation")                                      \
    X(cdlSlope, "cdlSlope")                                                \
    X(cdlOffset, "cdlOffset")                                              \
    X(cdlPower, "cdlPower")                                                \
    X(data, "data")                                                        \
    X(meshPoints, "meshPoints")                                            \
    X(scalingFactor, "scalingFactor")                                      \
    X(designKey, "designKey")                                              \
    X(designData, "designData")                                            \
    X(lutFileName, "lutFileName")                                          \
    X(lutIntensity, "lutIntensity")                                        \
    X(videoRenderingVersion, "videoRenderingVersion")

// The raw and core decoder lists do not repeat these tags, so code for either decoder has to take
// them from the UlvoDecoder namespace.
#define ULVO_NAMES_DECODER_ELEMENTS(X)                                     \
    X(inputCrop, "inputCrop")                                              \
    X(outputScaling, "outputScaling")

// Each Override name here is a structural property name with "Override" added, as in tint and
// tintOverride. The texts differ, so a lookup of the one does not find the other, and both can be
// set on the same element without one replacing the other. applyFlip and applyFlop likewise stand
// apart from the structural flip and flop.
#define ULVO_NAMES_DECODER_PROPERTIES(X)                                   \
    X(displayWidthOverride, "displayWidthOverride")                        \
    X(displayHeightOverride, "displayHeightOverride")                      \
    X(displayXOffsetOverride, "displayXOffsetOverride")                    \
    X(displayYOffsetOverride, "displayYOffsetOverride")                    \
    X(targetWidth, "targetWidth")                                          \
    X(targetHeight, "targetHeight")                                        \
    X(applyFlip, "applyFlip")                                              \
    X(applyFlop, "applyFlop")                                              \
    X(colorTemperatureOverride, "colorTemperatureOverride")                \
    X(tintOverride, "tintOverride")                                        \
    X(exposureIndexOverride, "exposureIndexOverride")

// An element holds a property name only once, as setProperty replaces an earlier value, while
// sub-elements may share a tag. Several xPos and yPos pairs therefore need several elements, which
// findSubElement reaches by tag and index. textureGen1 has an override tag here; textureGen2 has
// none.
#define ULVO_NAMES_RAW_DECODER_ELEMENTS(X)                                 \
    X(ulvoRawDecoderParameters, "ulvoRawDecoderParameters")                \
    X(debayer, "debayer")                                                  \
    X(vqd5SwParams, "vqd5SwParams")                                        \
    X(textureGen1Override, "textureGen1Override")                          \
    X(userPixelMask, "userPixelMask")                                      \
    X(pixelCoordinate, "pixelCoordinate")

// Not every name here is the structural name plus "Override": sharpnessOverride and detailOverride
// belong to the spellings imageSharpness and imageDetail, without the prefix. Code that derives
// one name from the other by adding a suffix would miss these two. debayerMode and inputBinning
// have their value texts in the two lists that follow.
#define ULVO_NAMES_RAW_DECODER_PROPERTIES(X)                               \
    X(debayerMode, "debayerMode")                                          \
    X(finetuneRed, "finetuneRed")                                          \
    X(finetuneGreen, "finetuneGreen")                                      \
    X(finetuneBlue, "finetuneBlue")                                        \
    X(noiseReductionModeOverride, "noiseReductionModeOverride")            \
    X(noiseReductionStrengthOverride, "noiseReductionStrengthOverride")    \
    X(sharpnessOverride, "sharpnessOverride")                              \
    X(detailOverride, "detailOverride")                                    \
    X(xPos, "xPos")                                                        \
    X(yPos, "yPos")                                                        \
    X(inputBinning, "inputBinning")                                        \
    X(transferCurveOverride, "transferCurveOverride")

// The text drops the underscore and goes to upper case, so vqd5_hw gives "VQD5HW"; proxy4x4 is the
// exception and stays as it is. The tag vqd5SwParams uses a third spelling, so it cannot be
// compared with the text "VQD5SW".
#define ULVO_NAMES_RAW_DECODER_DEBAYER_MODE(X)                             \
    X(vqd5_hw, "VQD5HW")                                                   \
    X(vqd5_sw, "VQD5SW")                                                   \
    X(vqd7_hw, "VQD7HW")                                                   \
    X(vqd7_sw, "VQD7SW")                                                   \
    X(proxy4x4, "proxy4x4")

// An identifier may not begin with a digit, so a bare 2x2 could not be a function name; the bin
// prefix is kept in the text too, and "2x2" is not a value of this list.
#define ULVO_NAMES_RAW_DECODER_INPUT_BINNING(X)                            \
    X(off, "off")                                                          \
    X(bin2x2, "bin2x2")                                                    \
    X(bin4x4, "bin4x4")

// A list of one entry keeps the macro form so that ULVO_NAME_GROUPS can pass it to G like the
// longer ones. To add an entry, end the present last line with a backslash first; otherwise the
// new X(...) falls outside the macro and is compiled as ordinary code.
#define ULVO_NAMES_CORE_DECODER_ELEMENTS(X)                                \
    X(ulvoCoreDecoderParameters, "ulvoCoreDecoderParameters")

// The texts for this property are in ULVO_NAMES_STRUCTURAL_PROXY_MODE, not in a list beside it as
// for the raw decoder's modes.
#define ULVO_NAMES_CORE_DECODER_PROPERTIES(X)                              \
    X(proxyMode, "proxyMode")

// The tag differs from the namespace name PixelFormatConverter in its small first letter and its
// Parameters ending, so neither can stand in for the other.
#define ULVO_NAMES_PIXEL_FORMAT_CONVERTER_ELEMENTS(X)                      \
    X(pixelFormatConverterParameters, "pixelFormatConverterParameters")

// targetPixelFormat and the structural pixelFormat are separate texts, so setting one leaves the
// other as it was. The format texts use slashes where the functions have underscores:
// "rgba/float/interleaved" comes from rgba_float_interleaved.
#define ULVO_NAMES_PIXEL_FORMAT_CONVERTER_PROPERTIES(X)                    \
    X(targetPixelFormat, "targetPixelFormat")

// All lists with their namespace below UlvoImageSdk: G(list, namespace path text).
#define ULVO_NAME_GROUPS(G)                                                                  \
    G(ULVO_NAMES_STRUCTURAL_ELEMENTS, "Metadata::Structural::Elements")                      \
    G(ULVO_NAMES_STRUCTURAL_PROPERTIES, "Metadata::Structural::Properties")                  \
    G(ULVO_NAMES_STRUCTURAL_PICTURE_ESSENCE_CODING, "Metadata::Structural::PictureEssenceCoding") \
    G(ULVO_NAMES_STRUCTURAL_COLOR_PRIMARIES, "Metadata::Structural::ColorPrimaries")         \
    G(ULVO_NAMES_STRUCTURAL_TRANSFER_CURVE, "Metadata::Structural::TransferCurve")           \
    G(ULVO_NAMES_STRUCTURAL_WHITE_POINT, "Metadata::Structural::WhitePoint")                 \
    G(ULVO_NAMES_STRUCTURAL_COLORIMETRIC_DATA_SET, "Metadata::Structural::ColorimetricDataSet") \
    G(ULVO_NAMES_STRUCTURAL_NOISE_REDUCTION_MODE, "Metadata::Structural::NoiseReductionMode") \
    G(ULVO_NAMES_STRUCTURAL_COLOR_FILTER_ARRAY_LAYOUT, "Metadata::Structural::ColorFilterArrayLayout") \
    G(ULVO_NAMES_STRUCTURAL_BIT_PACKING_TYPE, "Metadata::Structural::BitPackingType")        \
    G(ULVO_NAMES_STRUCTURAL_PROXY_MODE, "Metadata::Structural::ProxyMode")                   \
    G(ULVO_NAMES_STRUCTURAL_PIXEL_FORMAT, "Metadata::Structural::PixelFormat")               \
    G(ULVO_NAMES_LOOK_ELEMENTS, "Look::Elements")                                            \
    G(ULVO_NAMES_LOOK_PROPERTIES, "Look::Properties")                                        \
    G(ULVO_NAMES_DECODER_ELEMENTS, "Transform::UlvoDecoder::Elements")                       \
    G(ULVO_NAMES_DECODER_PROPERTIES, "Transform::UlvoDecoder::Properties")                   \
    G(ULVO_NAMES_RAW_DECODER_ELEMENTS, "Transform::UlvoRawDecoder::Elements")                \
    G(ULVO_NAMES_RAW_DECODER_PROPERTIES, "Transform::UlvoRawDecoder::Properties")            \
    G(ULVO_NAMES_RAW_DECODER_DEBAYER_MODE, "Transform::UlvoRawDecoder::DebayerMode")         \
    G(ULVO_NAMES_RAW_DECODER_INPUT_BINNING, "Transform::UlvoRawDecoder::InputBinning")       \
    G(ULVO_NAMES_CORE_DECODER_ELEMENTS, "Transform::UlvoCoreDecoder::Elements")              \
    G(ULVO_NAMES_CORE_DECODER_PROPERTIES, "Transform::UlvoCoreDecoder::Properties")          \
    G(ULVO_NAMES_PIXEL_FORMAT_CONVERTER_ELEMENTS, "Transform::PixelFormatConverter::Elements") \
    G(ULVO_NAMES_PIXEL_FORMAT_CONVERTER_PROPERTIES, "Transform::PixelFormatConverter::Properties")
