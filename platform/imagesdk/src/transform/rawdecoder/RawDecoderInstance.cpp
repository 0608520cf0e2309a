/*
 * Decodes a frame in two stages. process() checks the input block, settles the colour values and
 * allocates the output, then leaves the pixel work in `work` as a closure. The closure uses this
 * instance's decoder and its cached colour, so the instance must outlive it and two closures of
 * one instance must not run at once. It holds the output rows and the executor as plain pointers,
 * so these must also last until it has run.
 */
#include "transform/rawdecoder/RawDecoderInstance.h"

#include "UlvoImageSdk/ClipPlane.h"
#include "UlvoImageSdk/Names.h"
#include "metadata/ValueCast.h"
#include "platform/BlockBytes.h"

#include <cmath>
#include <limits>
#include <new>

namespace UlvoImageSdk::Transform::detail {

namespace S = Metadata::Structural;
namespace ClipPlane = UlvoRawDecoder::ClipPlane;

RawDecoderInstance::RawDecoderInstance(RawDecodeSetup setup, const Types::UUID& inputPlatform,
                                       const Types::UUID& processingPlatform, const Types::UUID& outputPlatform,
                                       SharedPtr<const Metadata::IMetaElement> streamInput)
    : TransformInstanceBase("UlvoRawDecoder", inputPlatform, processingPlatform, outputPlatform, streamInput),
      mStream(std::move(streamInput)), mDecoder(std::move(setup))
{
}

// Counts the image rows without padding: 1920x1080 with 3 channels gives 24883200 bytes. process()
// can allocate more, for a wider pitch or a clip plane.
std::uint64_t RawDecoderInstance::outputBufferSize() const
{
    const RawDecodeSetup& s = mDecoder.setup();
    return std::uint64_t(s.outputWidth) * s.outputHeight * mDecoder.channels() * sizeof(float);
}

// Reports just the values that the setup overrides; the others stay unset. Exposure index and
// temperature lose their fraction, so 5600.7 becomes 5600, while tint keeps it.
TransformInstanceBase::CaptureOverrides RawDecoderInstance::captureOverrides() const
{
    const RawDecodeSetup& s = mDecoder.setup();
    CaptureOverrides o;
    if (s.exposureIndex) {
        o.exposureIndex = static_cast<std::uint32_t>(*s.exposureIndex);
    }
    if (s.kelvin) {
        o.colorTemperature = static_cast<std::uint32_t>(*s.kelvin);
    }
    if (s.tint) {
        o.tint = static_cast<float>(*s.tint);
    }
    return o;
}

Result RawDecoderInstance::process(const Frame& frame, Image& output, FrameWork& work)
{
    const RawDecodeSetup& s = mDecoder.setup();
    std::uint64_t pitch = 0;
    // Words16 rows may be padded, so their pitch comes from the sample, with two bytes per pixel
    // as the least. Packed rows follow each other without gaps, so one size check covers the frame
    // and the pitch follows from the width.
    if (s.packing == RawPacking::Words16) {
        if (Result r = inputPitch(frame, std::uint64_t(s.storedWidth) * 2, s.storedHeight, pitch); !r) {
            return Result(ErrorCode::InvalidFormat, r.msg());
        }
    } else {
        if (frame.size < s.frameBytes) {
            return Result(ErrorCode::InvalidFormat,
                          name() + ": the input block of " + std::to_string(frame.size) + " bytes is smaller than the " +
                              std::to_string(s.frameBytes) + " bytes of a " + std::to_string(s.storedWidth) + "x" +
                              std::to_string(s.storedHeight) + " " + s.coding + " frame");
        }
        pitch = *packedRowBytes(s.packing, s.storedWidth);
    }
    // An override in the setup wins over the metadata of the frame and the stream, and the fixed
    // default comes last.
    const double kelvin = s.kelvin ? *s.kelvin
                                   : frameValue(frame.metadata, mStream.get(), S::Properties::colorTemperature())
                                         .value_or(s.defaultKelvin);
    const double tint = s.tint ? *s.tint : frameValue(frame.metadata, mStream.get(), S::Properties::tint()).value_or(0.0);
    double ei = s.exposureIndex ? *s.exposureIndex
                                : frameValue(frame.metadata, mStream.get(), S::Properties::exposureIndex()).value_or(800.0);
    // The negated test also catches NaN. An unusable exposure index is replaced by 800, whereas an
    // unusable temperature or tint below fails the frame.
    if (!(ei > 0.0)) {
        ei = 800.0;
    }
    if (!(kelvin >= 1000.0 && kelvin <= 25000.0) || !(std::fabs(tint) <= 100.0)) {
        return Result(ErrorCode::InvalidArgument, name() + ": colour temperature " + std::to_string(kelvin) +
                                                      " K / tint " + std::to_string(tint) + " cannot be balanced");
    }
    const std::uint64_t rowBytes = std::uint64_t(s.outputWidth) * mDecoder.channels() * sizeof(float);
    // The clip plane, when asked for, follows the image's rows in the same block: a pitch is at least a row, so
    // rows enough for its bytes at the row size fit after the last image row.
    const std::optional<double> request =
        frame.metadata ? Metadata::detail::numberProperty(*frame.metadata, ClipPlane::kRequest) : std::nullopt;
    const bool wantPlane = request && *request != 0.0;
    // Only the pixels a reader at the step asked for takes.
    const std::uint32_t planeStep = wantPlane ? ClipPlane::stepOf(*request) : 1;
    const std::uint64_t planeBytes = std::uint64_t(ClipPlane::steppedSize(s.outputWidth, planeStep)) *
                                     ClipPlane::steppedSize(s.outputHeight, planeStep);
    // Rounded up to whole rows: a plane of 5000 bytes with image rows of 1200 bytes takes 5 more
    // rows.
    const std::uint64_t planeRows = wantPlane ? (planeBytes + rowBytes - 1) / rowBytes : 0;
    if (Result r = allocateImage(frame.allocator, rowBytes, static_cast<std::uint32_t>(s.outputHeight + planeRows),
                                 output);
        !r) {
        return r;
    }
    std::uint8_t* plane = nullptr;
    if (wantPlane) {
        // The plane starts after the last image row at the real pitch, but its offset is counted
        // from the start of the block, which can lie before row0.
        std::uint8_t* at = output.row0 + std::uint64_t(s.outputHeight) * output.pitch;
        const auto offset = static_cast<std::uint64_t>(at - Platform::detail::blockBytes(*output.block));
        // The offset is told in 32 bits: a larger block goes without a plane.
        if (offset <= std::numeric_limits<std::uint32_t>::max()) {
            plane = at;
            output.clipPlaneOffset = offset;
            output.clipPlaneStep = planeStep;
        }
    }
    // The rows are written as floats; an aligned first row and an aligned pitch together keep each
    // later row aligned.
    if (reinterpret_cast<std::uintptr_t>(output.row0) % sizeof(float) != 0 || output.pitch % sizeof(float) != 0) {
        return Result(ErrorCode::Generic, name() + ": the output allocator's rows are not aligned to 4 bytes");
    }
    work = [this, in = frame.bytes, pitch, kelvin, tint, ei, out = output.row0, outPitch = output.pitch,
            executor = &frame.executor, plane, planeStep] {
        const RawDecodeSetup& setup = mDecoder.setup();
        try {
            // mKelvin starts at -1, outside the accepted range, so the first frame always computes
            // its colour. The keys are stored after the colour, so if that throws, the next frame
            // tries again.
            if (kelvin != mKelvin || tint != mTint || ei != mExposureIndex) {
                mColour = rawFrameColour(setup, kelvin, tint, ei);
                mKelvin = kelvin;
                mTint = tint;
                mExposureIndex = ei;
            }
            // Marking has to be requested before decode(), and the plane is made after it from the
            // same input, which must still be there.
            if (plane) {
                mDecoder.markClippedWhileDecoding();
            }
            if (!mDecoder.decode(in, pitch, mColour, *executor, out, outPitch)) {
                return Result(ErrorCode::Generic, name() + ": a band of rows failed");
            }
            if (plane && !mDecoder.clipPlane(in, pitch, *executor, plane, planeStep)) {
                return Result(ErrorCode::Generic, name() + ": a band of the clip plane failed");
            }
        } catch (const std::bad_alloc&) {
            return Result(ErrorCode::OutOfMemory, name() + ": out of memory for the working rows");
        }
        return Result::success();
    };
    return Result::success();
}

} // namespace UlvoImageSdk::Transform::detail
