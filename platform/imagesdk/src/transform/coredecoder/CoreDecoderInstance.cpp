/*
 * Decodes frames in two stages. process classifies the frame, settles its colour values and
 * allocates the image, then returns a work function that loads the frame into the decoder's ring
 * and renders it; a precharge frame is loaded but gives no output. Works share the decoder and a
 * cached frame colour without a lock here, so they must run one at a time, in the order of their
 * process calls.
 */
#include "transform/coredecoder/CoreDecoderInstance.h"

#include "UlvoImageSdk/Names.h"
#include "transform/SingleReferencedSampleIterator.h"

#include <cmath>
#include <new>

namespace UlvoImageSdk::Transform::detail {

namespace S = Metadata::Structural;

namespace {

// Used when frameValue finds no colour temperature for the frame.
constexpr double kDefaultKelvin = 5600.0;

} // namespace

// The base takes a copy of streamInput before it is moved into mStream, as bases are initialised
// before members. Without temporal blending the planner gets duration 0, whatever the caller
// passed.
CoreDecoderInstance::CoreDecoderInstance(CoreDecodeSetup setup, std::uint64_t clipDuration,
                                         const Types::UUID& inputPlatform, const Types::UUID& processingPlatform,
                                         const Types::UUID& outputPlatform,
                                         SharedPtr<const Metadata::IMetaElement> streamInput)
    : TransformInstanceBase("UlvoCoreDecoder", inputPlatform, processingPlatform, outputPlatform, streamInput),
      mStream(std::move(streamInput)), mDecoder(setup), mPlanner(setup.temporal ? clipDuration : 0)
{
}

std::uint64_t CoreDecoderInstance::outputBufferSize() const
{
    const CoreDecodeSetup& s = mDecoder.setup();
    // Three floats a pixel in tightly packed rows: 1920x1080 takes 24883200 bytes. Widening the
    // first factor keeps the product in 64 bits.
    return std::uint64_t(s.outputWidth) * s.outputHeight * 3 * sizeof(float);
}

bool CoreDecoderInstance::hasPrechargeFutures() const { return mPlanner.enabled(); }

Result CoreDecoderInstance::referencedSamples(std::uint64_t frameNumber, std::uint32_t,
                                              SharedPtr<IReferencedSamplesIterator>& iterator)
{
    SharedPtr<IReferencedSamplesIterator> made(new (std::nothrow)
                                                   SingleReferencedSampleIterator(mPlanner.nextFor(frameNumber)));
    if (!made) {
        return Result(ErrorCode::OutOfMemory, name() + ": out of memory");
    }
    iterator = std::move(made);
    return Result::success();
}

// Reports just the values the setup overrides; the others stay as CaptureOverrides leaves them.
// The integer casts drop fractions, so 5600.7 K is reported as 5600.
TransformInstanceBase::CaptureOverrides CoreDecoderInstance::captureOverrides() const
{
    const CoreDecodeSetup& s = mDecoder.setup();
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

Result CoreDecoderInstance::process(const Frame& frame, Image& output, FrameWork& work)
{
    const CoreDecodeSetup& s = mDecoder.setup();
    const PrechargePlanner::Push kind = mPlanner.record(frame.frameNumber);
    const bool precharge = kind == PrechargePlanner::Push::Precharge;
    double kelvin = 0, tint = 0, ei = 0, fromKelvin = 0, fromTint = 0, fromEi = 0;
    // A precharge frame needs neither colour values nor an image. The zeros above go into its
    // work, which returns before using them.
    if (!precharge) {
        fromKelvin = frameValue(frame.metadata, mStream.get(), S::Properties::colorTemperature()).value_or(kDefaultKelvin);
        fromTint = frameValue(frame.metadata, mStream.get(), S::Properties::tint()).value_or(0.0);
        fromEi = frameValue(frame.metadata, mStream.get(), S::Properties::exposureIndex()).value_or(800.0);
        // Zero, negative and NaN all fail this comparison and become 800.
        fromEi = fromEi > 0.0 ? fromEi : 800.0;
        // Without an override the target equals the frame's own value, so a 3200 K frame stays at
        // 3200 K.
        kelvin = s.kelvin.value_or(fromKelvin);
        tint = s.tint.value_or(fromTint);
        ei = s.exposureIndex.value_or(fromEi);
        // Written as negated ranges so that NaN is refused too. The limits themselves pass: 1000 K
        // is accepted, 999 K is not.
        if (!(kelvin >= 1000.0 && kelvin <= 25000.0 && fromKelvin >= 1000.0 && fromKelvin <= 25000.0) ||
            !(std::fabs(tint) <= 100.0 && std::fabs(fromTint) <= 100.0)) {
            return Result(ErrorCode::InvalidArgument, name() + ": colour temperature " + std::to_string(fromKelvin) +
                                                          " K cannot be re-balanced to " + std::to_string(kelvin) + " K");
        }
        if (Result r = allocateImage(frame.allocator, std::uint64_t(s.outputWidth) * 3 * sizeof(float), s.outputHeight,
                                     output);
            !r) {
            return r;
        }
        // The rows are written as floats. An aligned first row and a pitch that is a multiple of 4
        // align the rest; a pitch of 23042 would put the second row 2 bytes off.
        if (reinterpret_cast<std::uintptr_t>(output.row0) % sizeof(float) != 0 || output.pitch % sizeof(float) != 0) {
            return Result(ErrorCode::Generic, name() + ": the output allocator's rows are not aligned to 4 bytes");
        }
    }
    struct Balance {
        double kelvin, tint, ei, fromKelvin, fromTint, fromEi;
    };
    // Captures pointers to the input bytes, the output rows, the executor and this instance, so
    // they must stay valid until the work has run. The metadata is not captured, which is why the
    // colour values are settled beforehand.
    work = [this, in = frame.bytes, size = frame.size, unplanned = kind == PrechargePlanner::Push::Unplanned, precharge,
            b = Balance{kelvin, tint, ei, fromKelvin, fromTint, fromEi}, out = output.row0, outPitch = output.pitch,
            executor = &frame.executor] {
        // Comes before load, so the frame about to be loaded is not forgotten as well. It belongs
        // in the work because works of earlier frames may still need the history while process
        // runs.
        if (unplanned) {
            mDecoder.forgetHistory(); // earlier frames of the ring are not this frame's neighbours
        }
        try {
            if (Result r = mDecoder.load(in, size, *executor, name() + ": "); !r) {
                return r;
            }
        } catch (const std::bad_alloc&) {
            return Result(ErrorCode::OutOfMemory, name() + ": out of memory for the frame ring");
        }
        if (precharge) {
            return Result::success(); // kept in the ring, no output
        }
        // The frame colour is recomputed only when one of its six inputs changes; the setup is
        // fixed for the instance and needs no comparison. A new input to coreFrameColour must be
        // added here as well, or frames would keep an outdated colour.
        if (b.kelvin != mKelvin || b.tint != mTint || b.ei != mEi || b.fromKelvin != mFromKelvin ||
            b.fromTint != mFromTint || b.fromEi != mFromEi) {
            mColour = coreFrameColour(mDecoder.setup(), b.fromKelvin, b.fromTint, b.fromEi, b.kelvin, b.tint, b.ei);
            mKelvin = b.kelvin;
            mTint = b.tint;
            mEi = b.ei;
            mFromKelvin = b.fromKelvin;
            mFromTint = b.fromTint;
            mFromEi = b.fromEi;
        }
        try {
            // A false result means that rendering failed in some band, and becomes a Generic
            // error; running out of memory arrives as an exception and gets its own code.
            if (!mDecoder.render(mColour, *executor, out, outPitch)) {
                return Result(ErrorCode::Generic, name() + ": a band of rows failed");
            }
        } catch (const std::bad_alloc&) {
            return Result(ErrorCode::OutOfMemory, name() + ": out of memory for the working rows");
        }
        return Result::success();
    };
    return Result::success();
}

} // namespace UlvoImageSdk::Transform::detail
