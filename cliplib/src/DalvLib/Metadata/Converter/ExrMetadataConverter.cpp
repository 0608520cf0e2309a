/*
 * Fills an OpenEXR header with attributes taken from clip-wide and per-frame metadata. toExrHeader
 * is the full path: it runs staticToExrHeader, then dynamicToExrHeader, then adds the time code,
 * frame rate and fixed attributes that depend on neither alone. The helpers share nothing but the
 * header passed to them, and inserting a name again replaces its value, so call order decides
 * which source wins. Missing optional values usually leave their attribute out. Encodings that are
 * not linear, or whose primaries are not in the table, throw INVALID_VALUE, and attributes
 * inserted before that point stay in the header.
 */
#include "Metadata/Converter/ExrMetadataConverter.h"

#include "DalvLib/ErrorValue.h"
#include "DalvLib/MetadataUtils.h"
#include "DalvLib/Sdk/SdkEnumTexts.h"
#include "DalvLib/ToString.h"

#include <OpenEXR/ImfBoxAttribute.h>
#include <OpenEXR/ImfChromaticitiesAttribute.h>
#include <OpenEXR/ImfFloatAttribute.h>
#include <OpenEXR/ImfIntAttribute.h>
#include <OpenEXR/ImfLineOrderAttribute.h>
#include <OpenEXR/ImfRationalAttribute.h>
#include <OpenEXR/ImfStringAttribute.h>
#include <OpenEXR/ImfTimeCodeAttribute.h>
#include <OpenEXR/ImfVecAttribute.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

namespace DalvLib::ExrMetadataConverter {

namespace {

using Metadata::LensLimits;

// Writes an empty text too; the putStringIfAny overloads are for values whose absence should show
// as a missing attribute.
void putString(Imf::Header& h, const char* name, const std::string& value)
{
    h.insert(name, Imf::StringAttribute(value));
}

void putStringIfAny(Imf::Header& h, const char* name, const std::optional<std::string>& value)
{
    if (value && !value->empty())
        putString(h, name, *value);
}

void putStringIfAny(Imf::Header& h, const char* name, const std::string& value)
{
    if (!value.empty())
        putString(h, name, value);
}

// The EXR integer attribute is 32 bits wide, so the 64-bit model value is expected to fit that
// range.
void putInt(Imf::Header& h, const char* name, std::int64_t value)
{
    h.insert(name, Imf::IntAttribute(static_cast<int>(value)));
}

void putFloat(Imf::Header& h, const char* name, double value)
{
    h.insert(name, Imf::FloatAttribute(static_cast<float>(value)));
}

// Both corners belong to the box, as is usual for EXR windows, so callers pass the last pixel and
// not the size: a width of 100 from 0 ends at 99.
void putBox(Imf::Header& h, const char* name, std::int64_t minX, std::int64_t minY, std::int64_t maxX, std::int64_t maxY)
{
    h.insert(name, Imf::Box2iAttribute(Imath::Box2i(Imath::V2i(static_cast<int>(minX), static_cast<int>(minY)),
                                                    Imath::V2i(static_cast<int>(maxX), static_cast<int>(maxY)))));
}

void putRgb(Imf::Header& h, const char* name, const Metadata::RgbValues& v)
{
    h.insert(name, Imf::V3dAttribute(Imath::V3d(v.r, v.g, v.b)));
}

// A min/max pair of lens limits, scaled; the model holds them as {max, min}.
void putLimits(Imf::Header& h, const char* minName, const char* maxName, const std::optional<LensLimits>& limits,
               double factor = 1.0)
{
    // An absent pair writes nothing, so it cannot disturb a pair already stored under the same
    // names. putDevices relies on this for the focus limits.
    if (!limits)
        return;
    putFloat(h, minName, static_cast<double>(limits->min) * factor);
    putFloat(h, maxName, static_cast<double>(limits->max) * factor);
}

struct PrimariesRow {
    Sdk::Primaries primaries;
    std::array<float, 8> xy; // red, green, blue, white
};

// The primaries accepted for EXR. The white point written to the file is the one in the matching
// row, not the one in the clip's encoding. A new row also needs the error text in putColour
// extended.
constexpr std::array<PrimariesRow, 3> kChromaticities{{
    {Sdk::Primaries::AP0, {0.7347f, 0.2653f, 0.0f, 1.0f, 0.0001f, -0.077f, 0.32168f, 0.33767f}},
    {Sdk::Primaries::Gamvo3, {0.684f, 0.313f, 0.221f, 0.848f, 0.0861f, -0.102f, 0.3127f, 0.329f}},
    {Sdk::Primaries::Gamvo4, {0.7347f, 0.2653f, 0.1424f, 0.8576f, 0.0991f, -0.0308f, 0.3127f, 0.329f}},
}};

// The colour space in the MXF picture descriptor takes precedence; the scene colour encoding is
// used when there is no MXF metadata or its descriptor names no colour space.
Sdk::ColorSpace colourEncoding(const StaticMetadata& sm)
{
    if (sm.mxfMetadata && sm.mxfMetadata->nativePictureEssenceDescriptor.colorSpace)
        return *sm.mxfMetadata->nativePictureEssenceDescriptor.colorSpace;
    const Metadata::SceneColorEncoding& e = sm.color.sceneColorEncoding;
    return {e.sceneColorEncodingPrimaries, e.sceneColorEncodingWhitePoint, e.sceneColorEncodingTransferCurve};
}

void putColour(Imf::Header& h, const StaticMetadata& sm)
{
    const Sdk::ColorSpace encoding = colourEncoding(sm);
    // Checked before the primaries lookup, so a clip that fails on both counts reports the
    // transfer curve.
    if (encoding.transferCurve != Sdk::TransferCurve::Linear)
        DALV_THROW(INVALID_VALUE, "Only scene-linear data supported for EXR.");
    // Points into the constant table, so it stays valid after the loop; null afterwards means that
    // no row matched.
    const PrimariesRow* row = nullptr;
    for (const PrimariesRow& r : kChromaticities)
        if (r.primaries == encoding.colorPrimaries)
            row = &r;
    if (!row)
        DALV_THROW(INVALID_VALUE, "Only color primaries ap0, Gamvo3 and Gamvo4 are supported for EXR.");
    const auto& c = row->xy;
    h.insert("chromaticities", Imf::ChromaticitiesAttribute(Imf::Chromaticities(
                                   Imath::V2f(c[0], c[1]), Imath::V2f(c[2], c[3]), Imath::V2f(c[4], c[5]), Imath::V2f(c[6], c[7]))));
    // The flag is 1 for AP0 and an explicit 0 for the other accepted primaries.
    putInt(h, "acesImageContainerFlag", encoding.colorPrimaries == Sdk::Primaries::AP0 ? 1 : 0);
}

// Both terms become double before the division; an integer division would turn 1/48 into 0. The
// denominator must not be zero where a finite result is needed.
double quotient(const Rational& r)
{
    return static_cast<double>(r.numerator()) / static_cast<double>(r.denominator());
}

// Term-by-term product of two rationals, reduced; 64-bit terms, so only the result's range is checked.
Rational product(const Rational& a, const Rational& b)
{
    std::int64_t n = std::int64_t{a.numerator()} * b.numerator();
    std::int64_t d = std::int64_t{a.denominator()} * b.denominator();
    // Euclid's algorithm, on the absolute numerator so that the divisor found is positive. For
    // 1/48 times 24/1 the terms are 24 and 48, x ends as 24, and the result is 1/2. A zero
    // numerator leaves x equal to d, which gives 0/1.
    std::int64_t x = std::llabs(n);
    std::int64_t y = d;
    while (y != 0) {
        const std::int64_t t = x % y;
        x = y;
        y = t;
    }
    if (x > 1) {
        n /= x;
        d /= x;
    }
    // Tested after the reduction, so large terms that cancel out are still accepted.
    if (n < INT32_MIN || n > INT32_MAX || d > UINT32_MAX)
        DALV_THROW(INVALID_VALUE, "Rational product " << n << "/" << d << " out of range");
    return Rational(static_cast<std::int32_t>(n), static_cast<std::uint32_t>(d));
}

// A lens squeeze factor, when known, is the pixel aspect ratio. Otherwise it is the display aspect
// divided by the shape of the display rectangle: 1440 by 1080 shown at 16/9 gives 1080/1440 * 16/9
// = 4/3, about 1.333.
float pixelAspectRatio(const StaticMetadata& sm)
{
    const auto& lens = sm.descriptiveMetadataSets.lensDevice;
    if (lens && lens->lensSqueezeFactor)
        return static_cast<float>(quotient(MetadataUtils::rationalFromString(*lens->lensSqueezeFactor)));
    const Metadata::DisplayRect& display = sm.imageSize.displayRect;
    const Rational aspect = MetadataUtils::rationalFromString(display.aspectRatio);
    const Rational shape(static_cast<std::int32_t>(display.width), static_cast<std::uint32_t>(display.height));
    return static_cast<float>(quotient(product(shape.inverse(), aspect)));
}

// "YYYY:MM:DD hh:mm:ss" from an ISO 8601 time; empty when the text is too short to hold the seconds.
std::string captureDate(const std::string& iso)
{
    // The last piece read below covers characters 17 and 18, so 19 characters are the minimum. The
    // fields are taken by position without looking at the separators, and anything after the
    // seconds, such as a fraction or a zone, is dropped and not applied.
    if (iso.size() < 19)
        return {};
    return iso.substr(0, 4) + ":" + iso.substr(5, 2) + ":" + iso.substr(8, 2) + " " + iso.substr(11, 2) + ":" +
           iso.substr(14, 2) + ":" + iso.substr(17, 2);
}

std::string cameraIdentifier(const Metadata::CameraDevice& camera)
{
    // A copy, because the model name is also written unchanged as cameraModel. Model "A B" with
    // serial number 123 gives "ULVO_A_B-SN_123".
    std::string model = camera.cameraModel;
    for (char& c : model)
        if (c == ' ')
            c = '_';
    return "ULVO_" + model + "-SN_" + camera.cameraSerialNumber;
}

// Each device set is optional, and a missing one leaves out its whole group of attributes.
void putDevices(Imf::Header& h, const DescriptiveMetadataSets& d)
{
    if (const auto& camera = d.cameraDevice) {
        putStringIfAny(h, "cameraFirmwareVersion", camera->cameraSoftwarePackageName);
        putString(h, "cameraIdentifier", cameraIdentifier(*camera));
        putStringIfAny(h, "cameraModel", camera->cameraModel);
        putStringIfAny(h, "cameraSerialNumber", camera->cameraSerialNumber);
    }
    if (const auto& slate = d.slateInfo) {
        putStringIfAny(h, "cameraLabel", slate->cameraIndex);
        putStringIfAny(h, "com.ulvo.clip.Cinematographer", slate->cinematographer);
        // An unknown circle take writes nothing, while a known "no" writes 0.
        if (slate->circleTake)
            putInt(h, "com.ulvo.camera.CircleTake", *slate->circleTake ? 1 : 0);
        putStringIfAny(h, "com.ulvo.clip.ClipName", slate->clipName);
        putStringIfAny(h, "com.ulvo.clip.Director", slate->director);
        putStringIfAny(h, "com.ulvo.clip.Location", slate->location);
        putStringIfAny(h, "owner", slate->production);
        putStringIfAny(h, "com.ulvo.clip.ProductionCompany", slate->productionCompany);
        putStringIfAny(h, "com.ulvo.clip.ReelName", slate->reelName);
        putStringIfAny(h, "com.ulvo.clip.Scene", slate->scene);
        putStringIfAny(h, "com.ulvo.clip.Take", slate->take);
    }
    if (const auto& lens = d.lensDevice) {
        if (lens->lensMake) {
            // The make is reduced to a fixed name by substring search. ULVO is tested first and so
            // wins if both names occur; another make leaves lensMake out, although lensModel may
            // still be written.
            if (lens->lensMake->find("ULVO") != std::string::npos)
                putString(h, "lensMake", "ULVO");
            else if (lens->lensMake->find("Zeiss") != std::string::npos)
                putString(h, "lensMake", "Zeiss");
        }
        putStringIfAny(h, "lensModel", lens->lensModel);
        putStringIfAny(h, "lensSerialNumber", lens->lensSerialNumber);
        putStringIfAny(h, "com.ulvo.lens.LensFirmware", lens->lensFirmware);
        // Thousandths of an inch and millimetres to metres; the metric pair wins.
        putLimits(h, "com.ulvo.lens.MinFocus", "com.ulvo.lens.MaxFocus", lens->lensLimitsFocusImperial, 0.0000254);
        // Must stay after the imperial call, since both use the same names and the later insert
        // replaces the earlier. An imperial limit of 10000 and a metric one of 254 both come out
        // as 0.254.
        putLimits(h, "com.ulvo.lens.MinFocus", "com.ulvo.lens.MaxFocus", lens->lensLimitsFocusMetric, 0.001);
        putLimits(h, "com.ulvo.lens.MinIris", "com.ulvo.lens.MaxIris", lens->lensLimitsIris);
        putLimits(h, "com.ulvo.MinFocalLength", "com.ulvo.MaxFocalLength", lens->lensLimitsZoom);
        putLimits(h, "com.ulvo.camera.ClmEncZoomMin", "com.ulvo.camera.ClmEncZoomMax", lens->lensMotorRawEncoderLimitsFL);
        putLimits(h, "com.ulvo.camera.ClmEncFocusMin", "com.ulvo.camera.ClmEncFocusMax",
                  lens->lensMotorRawEncoderLimitsFocus);
        putLimits(h, "com.ulvo.camera.ClmEncIrisMin", "com.ulvo.camera.ClmEncIrisMax", lens->lensMotorRawEncoderLimitsIris);
        putLimits(h, "com.ulvo.camera.LdsEncFocalMin", "com.ulvo.camera.LdsEncFocalMax", lens->lensScaleRawEncoderLimitsFL);
        putLimits(h, "com.ulvo.camera.LdsEncFocusMin", "com.ulvo.camera.LdsEncFocusMax",
                  lens->lensScaleRawEncoderLimitsFocus);
        putLimits(h, "com.ulvo.camera.LdsEncIrisMin", "com.ulvo.camera.LdsEncIrisMax", lens->lensScaleRawEncoderLimitsIris);
    }
    if (const auto& medium = d.recordingMedium) {
        putStringIfAny(h, "storageMediaSerialNumber", medium->mediumSerialNumber);
        if (medium->mediumCapacity)
            putInt(h, "com.ulvo.camera.MediumCapacity", *medium->mediumCapacity);
        putStringIfAny(h, "com.ulvo.camera.MediumMake", medium->mediumManufacturer);
        putStringIfAny(h, "com.ulvo.camera.MediumModel", medium->mediumModelName);
        putStringIfAny(h, "com.ulvo.camera.MediumType", medium->mediumType);
        putStringIfAny(h, "com.ulvo.camera.MediumFirmwareVersion", medium->mediumFirmwareVersion);
    }
}

// The clip's time code as the clip library counts it (drop frame when the clip says so). The frame
// field holds 0 to 29; above 30 frames per second it counts groups of frames (pairs up to 60, fours up
// to 120, ...), and the field-phase flag marks the second frame of each pair.
Imf::TimeCode timeCode(std::uint32_t count, Rational rate, bool dropFrame)
{
    // The lower bound of 1 keeps group from becoming 0, which would break the division by it
    // further down.
    const std::uint32_t nominal = std::max<std::uint32_t>(MetadataUtils::nominalTimecodeRate(rate), 1);
    const Timecode clock = MetadataUtils::frameToTimecode(count, rate, dropFrame);
    constexpr std::uint32_t kFrameFields = 30;
    // Rounds up, so that the highest frame number still fits the field: 24 gives 1, 50 and 60 give
    // 2, and 120 gives 4.
    const std::uint32_t group = (nominal + kFrameFields - 1) / kFrameFields;
    Imf::TimeCode tc;
    // The parity comes from the undivided frame number, because the division below loses it. At 48
    // frames per second, frame 47 is stored as frame 23 with the phase set, and frame 46 as frame
    // 23 without it.
    if (group > 1)
        tc.setFieldPhase(clock.frames() % 2 != 0);
    // The flag is kept for nominal rates that are multiples of 30, such as 30 and 60. At 24 it is
    // cleared even if the clip asks for drop frame.
    tc.setDropFrame(dropFrame && nominal % kFrameFields == 0);
    tc.setHours(static_cast<int>(clock.hours()));
    tc.setMinutes(static_cast<int>(clock.minutes()));
    tc.setSeconds(static_cast<int>(clock.seconds()));
    // Frame numbers below the nominal rate already fit after the division, as in 59 / 2 = 29 or
    // 119 / 4 = 29; the minimum holds anything higher at 29.
    tc.setFrame(static_cast<int>(std::min(clock.frames() / group, kFrameFields - 1)));
    return tc;
}

} // namespace

// Writes what stays the same for the whole clip. It can throw from putColour, or from the rational
// handling behind the pixel aspect ratio.
void staticToExrHeader(Imf::Header& h, const StaticMetadata& sm)
{
    putStringIfAny(h, "com.ulvo.camera.ImageProcessingModel", ToString(sm.processing.imageProcessingModel));
    const Metadata::Cdl& cdl = sm.color.cdl;
    putRgb(h, "com.theasc.cdl.Slope", cdl.cdlSlope);
    putRgb(h, "com.theasc.cdl.Offset", cdl.cdlOffset);
    putRgb(h, "com.theasc.cdl.Power", cdl.cdlPower);
    putFloat(h, "com.theasc.cdl.Saturation", cdl.cdlSaturation);
    putStringIfAny(h, "com.ulvo.LookFileName", sm.color.lookInfo.lookFilename);
    putColour(h, sm);
    putStringIfAny(h, "com.ulvo.camera.VideoRenderingVersion", sm.color.videoRenderingVersion);

    const Metadata::Texture& texture = sm.texture;
    putInt(h, "com.ulvo.camera.TemporalProcessingApplied", texture.temporalProcessingApplied ? 1 : 0);
    putInt(h, "com.ulvo.camera.TextureApplied", texture.textureApplied ? 1 : 0);
    if (texture.textureGen1) {
        // The mode is reduced to a flag: any setting other than Off counts as applied.
        putInt(h, "com.ulvo.camera.TextureGen1NoiseReductionApplied",
               texture.textureGen1->textureGen1NoiseReduction.noiseReductionMode != Sdk::NoiseReductionMode::Off ? 1 : 0);
        putFloat(h, "com.ulvo.camera.TextureGen1ImageDetail", texture.textureGen1->textureGen1Sharpening.textureGen1Detail);
        putFloat(h, "com.ulvo.camera.TextureGen1ImageSharpness",
                 texture.textureGen1->textureGen1Sharpening.textureGen1Sharpness);
    }
    if (texture.textureGen2)
        putStringIfAny(h, "com.ulvo.camera.TextureGen2FileName", texture.textureGen2->textureGen2Filename);
    putStringIfAny(h, "com.ulvo.camera.ColorimetricDataSet", Sdk::toString(sm.whiteBalance.colorimetricDataSetIdentifier));

    // The display window surrounds the data window evenly (a letterbox); the data window is the stored size.
    const std::int64_t w = sm.imageSize.storedSize.width;
    const std::int64_t ht = sm.imageSize.storedSize.height;
    const std::int64_t dw = sm.imageSize.displayRect.width;
    const std::int64_t dh = sm.imageSize.displayRect.height;
    // Half the difference between display and stored size. With a stored width of 4096 and a
    // display width of 4480, dx is 192 and the display window runs from -192 to 4287, which is 192
    // pixels beyond the data on either side. For an odd difference the division drops the half, so
    // the right or bottom margin is one pixel larger. A display smaller than the stored size gives
    // a negative offset, and the window then lies inside the data.
    const std::int64_t dx = (dw - w) / 2;
    const std::int64_t dy = (dh - ht) / 2;
    putBox(h, "displayWindow", -dx, -dy, dw - 1 - dx, dh - 1 - dy);
    putBox(h, "dataWindow", 0, 0, w - 1, ht - 1);
    putBox(h, "originalDataWindow", 0, 0, w - 1, ht - 1);
    putFloat(h, "pixelAspectRatio", pixelAspectRatio(sm));

    const Metadata::SensorStateStatic& sensor = sm.sensorState;
    const Metadata::Rectangle& r = sensor.acquisitionRect;
    // Converts origin and size to inclusive corners: left 10 with width 100 ends at 109.
    putBox(h, "sensorAcquisitionRectangle", r.left, r.top, r.left + r.width - 1, r.top + r.height - 1);
    // Written only when the reversal is known, so a missing attribute means unknown and not "no
    // flip".
    if (sensor.imageReversal.vertical)
        putInt(h, "com.ulvo.camera.NeedsFlipping", *sensor.imageReversal.vertical);
    if (sensor.imageReversal.horizontal)
        putInt(h, "com.ulvo.camera.NeedsFlopping", *sensor.imageReversal.horizontal);
    putFloat(h, "sensorPhotositePitch", sm.sensorDevice.sensorPixelPitch);
    h.insert("sensorOverallDimensions",
             Imf::V2fAttribute(Imath::V2f(static_cast<float>(sm.sensorDevice.sensorDimensions.width),
                                          static_cast<float>(sm.sensorDevice.sensorDimensions.height))));
    putStringIfAny(h, "com.ulvo.SensorName", sm.sensorDevice.sensorName);
    // captureDate returns an empty text for a creation time that is too short, and the attribute
    // is then left out.
    putStringIfAny(h, "capDate", captureDate(sm.clipInfo.clipCreationTime));
    putStringIfAny(h, "com.ulvo.camera.SmpteUmid", sm.clipInfo.clipUMID);
    putDevices(h, sm.descriptiveMetadataSets);
}

// Writes the values of a single frame. The frameNumber argument feeds imageCounter alone; the time
// code in toExrHeader is based on dm.frameNo, so the two may count from different origins.
void dynamicToExrHeader(Imf::Header& h, const DynamicMetadata& dm, std::uint64_t frameNumber)
{
    // The inner cast keeps the low 32 bits of the 64-bit frame number, the width of the attribute.
    h.insert("imageCounter", Imf::IntAttribute(static_cast<int>(static_cast<std::uint32_t>(frameNumber))));
    putFloat(h, "com.ulvo.camera.NdFilterDensity", dm.filter.ndFilterDensity);
    if (const auto& o = dm.positional.orientation) {
        if (o->pan)
            putFloat(h, "com.ulvo.camera.Pan", *o->pan);
        if (o->roll)
            putFloat(h, "com.ulvo.camera.Roll", *o->roll);
        if (o->tilt)
            putFloat(h, "com.ulvo.camera.Tilt", *o->tilt);
    }
    if (const auto& p = dm.positional.position) {
        putFloat(h, "longitude", p->posXCoordinate);
        putFloat(h, "latitude", p->posYCoordinate);
        if (p->posZCoordinate)
            putFloat(h, "altitude", *p->posZCoordinate);
    }
    putFloat(h, "cameraCCTSetting", static_cast<double>(dm.whiteBalance.colorTemperature));
    putFloat(h, "cameraTintSetting", dm.whiteBalance.whiteBalanceTint);

    const Metadata::LensState& lens = dm.lensState;
    // An absent lens value leaves its attribute out, so a reader of the file can tell "not
    // reported" from 0.
    const auto scaled = [&h](const char* name, const std::optional<std::int64_t>& v, double factor) {
        if (v)
            putFloat(h, name, static_cast<double>(*v) * factor);
    };
    scaled("effectiveFocalLength", lens.lensEffectiveFocalLength, 1000.0);
    scaled("entrancePupilOffset", lens.lensEntrancePupilOffset, 1000.0);
    scaled("nominalFocalLength", lens.lensFocalLength, 0.001);
    // Both units share the one "focus" attribute. The imperial reading is used when present,
    // otherwise the metric one, and with neither the attribute is missing. An imperial 10000 gives
    // 0.254, the same as a metric 254.
    if (lens.lensFocusDistanceImperial)
        scaled("focus", lens.lensFocusDistanceImperial, 0.0000254);
    else
        scaled("focus", lens.lensFocusDistanceMetric, 0.001);
    // The model holds thousandths, so 2800 is written as 2.8.
    scaled("tStop", lens.lensIris, 0.001);
    // Encoder readings are stored as integers without scaling, unlike the encoder limits in
    // putDevices, which go through putLimits and become floats.
    const auto raw = [&h](const char* name, const std::optional<std::int64_t>& v) {
        if (v)
            putInt(h, name, *v);
    };
    raw("com.ulvo.camera.ClmEncZoomRaw", lens.lensMotorRawEncoderValueFL);
    raw("com.ulvo.camera.ClmEncFocusRaw", lens.lensMotorRawEncoderValueFocus);
    raw("com.ulvo.camera.ClmEncIrisRaw", lens.lensMotorRawEncoderValueIris);
    raw("com.ulvo.camera.LdsEncZoomRaw", lens.lensScaleRawEncoderValueFL);
    raw("com.ulvo.camera.LdsEncFocusRaw", lens.lensScaleRawEncoderValueFocus);
    raw("com.ulvo.camera.LdsEncIrisRaw", lens.lensScaleRawEncoderValueIris);

    putInt(h, "isoSpeed", dm.sensorState.exposureIndex);
    const Rational exposure = MetadataUtils::rationalFromString(dm.sensorState.exposureTime);
    const Rational rate = MetadataUtils::rationalFromString(dm.sensorState.sensorSampleRate);
    putFloat(h, "expTime", quotient(exposure));
    h.insert("captureRate", Imf::RationalAttribute(Imf::Rational(rate.numerator(), rate.denominator())));
    // The angle is the share of the frame period that is exposed, times 360. An exposure of 1/48
    // at 24 frames per second gives 1/2 and so 180. The product is formed exactly on rationals and
    // throws if the reduced result does not fit.
    putFloat(h, "shutterAngle", 360.0 * quotient(product(exposure, rate)));
}

// The header may already hold standard attributes such as displayWindow and lineOrder, which
// OpenEXR creates with a new header. Replacing one works only with the same attribute type, so the
// types used here and in staticToExrHeader must stay as they are.
void toExrHeader(Imf::Header& h, const StaticMetadata& sm, const DynamicMetadata& dm, std::uint64_t frameNumber)
{
    staticToExrHeader(h, sm);
    dynamicToExrHeader(h, dm, frameNumber);
    const Rational timebase = MetadataUtils::rationalFromString(sm.projectRate.timebase);
    const double fps = quotient(timebase);
    // A zero or negative timebase gives no usable clock, so the time code is left out while
    // framesPerSecond is still written.
    if (fps > 0) {
        // The frame's position in the clip plus the clip's start frame gives the running count.
        // Frame 10 of a clip starting at 86400 is 86410, which at 24 frames per second reads
        // 01:00:00:10.
        const auto count = static_cast<std::int32_t>(static_cast<std::int64_t>(dm.frameNo) + sm.clipInfo.clipStartFrameNumber);
        h.insert("timeCode",
            Imf::TimeCodeAttribute(
                timeCode(static_cast<std::uint32_t>(std::llabs(count)), timebase, sm.projectRate.dropframe)));
    }
    h.insert("framesPerSecond", Imf::RationalAttribute(Imf::Rational(timebase.numerator(), timebase.denominator())));
    // A centre of 0,0 and a width of 1 are the neutral screen window, independent of the metadata.
    h.insert("screenWindowCenter", Imf::V2fAttribute(Imath::V2f(0.0f, 0.0f)));
    putFloat(h, "screenWindowWidth", 1.0);
    h.insert("lineOrder", Imf::LineOrderAttribute(Imf::INCREASING_Y));
    putString(h, "cameraMake", "ULVO");
}

} // namespace DalvLib::ExrMetadataConverter
