/*
 * Compares two clips frame by frame by metadata, picture checksum and audio checksum, and checks
 * one clip's pictures against the checksums recorded in its own frame metadata. A comparison of
 * two clips first aligns them by start frame number; unless the shorter range lies inside the
 * longer one, no frame is compared and one message goes under key -1. Otherwise a common index
 * runs over the shared frames, pairedFrames maps it to a frame of each source, and messages are
 * gathered per frame. compareClips and verifyVideoFrameChecksums can also turn the differences
 * into a JSON report.
 */
#include "DalvLib/Input/Compare.h"

#include "DalvCrc32c/Crc32c.h"
#include "DalvLib/ErrorValue.h"
#include "DalvLib/Input/AudioFrameBuffer.h"
#include "DalvLib/Json.h"
#include "DalvLib/PoolStl.h"
#include "PieceChecksums.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <deque>
#include <optional>
#include <mutex>

namespace DalvLib {

// Continues a CRC32C from crc, so a block cut into pieces gives the same value as the whole when
// each result is passed on to the next call. The first call starts with 0.
std::uint32_t computeCrc32c(const void* data, std::size_t size, std::uint32_t crc)
{
    // Empty input leaves the checksum as it was and data is not touched, so a null pointer with
    // size 0 is accepted.
    if (size == 0)
        return crc;
    return DalvCrc32c::crc32cExtend(crc, static_cast<const std::uint8_t*>(data), size);
}

} // namespace DalvLib

namespace DalvLib::Input {

namespace {

// Stored under key -1, outside the range of frame indexes, because it concerns the clips as a
// whole.
constexpr const char* kNotContained = "Not all frames from source 1 are contained in source 2 or vice versa.";
constexpr std::size_t kMaxValueText = 255;

// The two static documents with their clip ranges made equal, and how the frames of the sources
// pair up. offset and commonFrames may be used only when comparable is true: after an overflow
// offset holds a wrapped value.
struct StaticComparison {
    // Not tied to source 1: the documents may be swapped, while offset keeps the order of the
    // sources.
    json document1;
    json document2;
    std::int64_t offset = 0; // start of source 1 less start of source 2
    std::int64_t commonFrames = 0;
    bool comparable = false;
};

// Absolute value as unsigned. Negating after the cast is defined for INT64_MIN too, where -v would
// overflow; it gives 2^63.
std::uint64_t magnitude(std::int64_t v)
{
    return v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

// Eight digits with leading zeros and the terminating zero fill the nine bytes: 0x1a2b becomes
// "00001a2b".
std::string hex8(std::uint32_t value)
{
    char text[9];
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

// Source 1 starting at 100 with 50 frames and source 2 at 90 with 100 frames give the ranges 100
// to 150 and 90 to 190, ends excluded. The first lies inside the second, so the clips are
// comparable, offset is 10 and 50 frames are common. Ranges that merely overlap are not
// comparable.
StaticComparison prepareStaticComparison(IMetadataSource& source1, IMetadataSource& source2)
{
    StaticComparison c;
    const StaticMetadata m1 = source1.getStaticMetadata();
    const StaticMetadata m2 = source2.getStaticMetadata();
    c.document1 = m1;
    c.document2 = m2;
    const std::int64_t d1 = m1.clipInfo.clipDuration, d2 = m2.clipInfo.clipDuration;
    const std::int64_t s1 = m1.clipInfo.clipStartFrameNumber, s2 = m2.clipInfo.clipStartFrameNumber;
    // The first document becomes the shorter clip's (source 1's with equal durations).
    std::int64_t ds = d1, ss = s1, dl = d2, sl = s2;
    // Documents, durations and starts are swapped together, so that document1, ds and ss keep
    // describing the same clip.
    if (d2 < d1) {
        std::swap(c.document1, c.document2);
        std::swap(ds, dl);
        std::swap(ss, sl);
    }
    std::int64_t shortEnd = 0, longEnd = 0;
    // The chain stops at the first overflow and may leave the ends at 0, which does not matter, as
    // an overflow alone already rules out the comparison.
    const bool overflow = __builtin_sub_overflow(s1, s2, &c.offset) || __builtin_add_overflow(ss, ds, &shortEnd) ||
                          __builtin_add_overflow(sl, dl, &longEnd);
    c.comparable = !overflow && ss >= sl && longEnd >= shortEnd;
    if (!c.comparable)
        return c;
    c.commonFrames = std::min(d1, d2);
    // Both documents get the common length, so a different duration is not reported once the
    // shorter clip fits into the longer one.
    c.document1["clipInfo"]["clipDuration"] = c.commonFrames;
    c.document2["clipInfo"]["clipDuration"] = c.commonFrames;
    // A nonzero offset means that the longer clip starts earlier, since equal durations pass the
    // test above only with equal starts. Moving its start forward makes the two match: 90 + 10 =
    // 100 in the example.
    if (c.offset != 0) {
        json& start = c.document2.at("clipInfo").at("clipStartFrameNumber");
        start = start.get<std::int64_t>() + static_cast<std::int64_t>(magnitude(c.offset));
    }
    return c;
}

// Replaces the label only if it is a string equal to from; a missing key or a value of another
// type is left alone.
void renameLabel(json& file, const char* key, const char* from, const char* to)
{
    const auto it = file.find(key);
    if (it != file.end() && it->is_string() && it->get<std::string>() == from)
        *it = to;
}

// Removes or unifies entries that are not to count as differences, so it must be applied to both
// documents before the diff. Each section is looked up first: where one is absent or is no object,
// the rest of the document stays as it is.
void normalizeStaticJson(json& document)
{
    if (const auto info = document.find("clipInfo"); info != document.end() && info->is_object())
        info->erase("clipUMID");
    const auto mxf = document.find("mxfMetadata");
    if (mxf == document.end() || !mxf->is_object())
        return;
    mxf->erase("nativeIdentificationList");
    const auto descriptor = mxf->find("nativePictureEssenceDescriptor");
    if (descriptor == mxf->end() || !descriptor->is_object())
        return;
    descriptor->erase("imageStartOffset");
    descriptor->erase("imageEndOffset");
    const auto file = descriptor->find("file");
    if (file == descriptor->end() || !file->is_object())
        return;
    renameLabel(*file, "descriptorUl", "ULVORAW Picture Essence Descriptor", "Picture Descriptor");
    renameLabel(*file, "essenceContainer", "ULVORAW Picture Essence Container",
                "ULVORAW Frame-Wrapped Packed Essence Container");
    // Cannot act on the result of the call before it, because the text written there is not the
    // one looked for here.
    renameLabel(*file, "essenceContainer", "ULVORAW VRX Picture Essence Container",
                "ULVORAW Frame-Wrapped VRX-Encoded Essence Container");
}

// Invalid UTF-8 is replaced instead of raising an exception. Longer text is cut at 255 bytes,
// which may split a multibyte character, so code that dumps the message into JSON again needs the
// same replace handler, as the report writers below have.
std::string valueText(const json& value)
{
    std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
    if (text.size() > kMaxValueText) {
        text.resize(kMaxValueText);
        text += "...\"";
    }
    return text;
}

// Puts the patch operation into the past tense: "replace" becomes "Replaced ", "remove" becomes
// "Removed ", and "add", which ends in d, becomes "Added ".
std::string opText(const json& operation)
{
    std::string op = operation.value("op", "");
    // toupper is undefined for negative char values, hence the cast; an empty op has no first
    // character to change.
    if (!op.empty())
        op[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(op[0])));
    return op + (!op.empty() && op.back() == 'd' ? "ed " : "d ");
}

// One message per pair of operations at the same position of the two patches; operations past the
// shorter patch are reported alone.
std::vector<std::string> formatJsonDiff(const json& a, const json& b)
{
    // The patch from b to a carries a's values and the patch from a to b carries b's, so the
    // reverse one is printed first. With x = 1 in a and x = 2 in b the message is "Replaced value
    // 1 vs. 2 at path /x."
    const json forward = json::diff(a, b);
    const json reverse = json::diff(b, a);
    std::vector<std::string> messages;
    const std::size_t paired = std::min(forward.size(), reverse.size());
    for (std::size_t i = 0; i < paired; ++i) {
        const json& u = reverse[i];
        const json& v = forward[i];
        std::string m = opText(u);
        // A remove operation has no value. If x = 5 is only in a, the reverse patch adds it:
        // "Added value 5 at path /x." If it is only in b, the reverse patch removes it and the
        // value comes from the forward patch: "Removed 5 at path /x."
        const bool uValue = u.contains("value"), vValue = v.contains("value");
        if (uValue)
            m += "value " + valueText(u["value"]) + (vValue ? " vs. " : " at");
        if (vValue)
            m += valueText(v["value"]) + " at";
        m += " path " + u.value("path", "") + ".";
        messages.push_back(std::move(m));
    }
    // Starts at paired, so the loop does not run for the shorter patch, and at most one of the two
    // calls below adds messages.
    const auto unpaired = [&](const json& patch, const char* side) {
        for (std::size_t i = paired; i < patch.size(); ++i) {
            const json& p = patch[i];
            std::string m = opText(p) + side;
            if (p.contains("value"))
                m += " value " + valueText(p["value"]);
            m += " at path " + p.value("path", "") + ".";
            messages.push_back(std::move(m));
        }
    };
    unpaired(reverse, "(unpaired, second to first)");
    unpaired(forward, "(unpaired, first to second)");
    return messages;
}

// The frames of source 1 and source 2 at common index i.
std::pair<std::uint64_t, std::uint64_t> pairedFrames(std::int64_t i, std::int64_t offset)
{
    // The source that starts later supplies frame i itself, and the other one is further in by the
    // offset. With starts 100 and 90, index 0 pairs frame 0 of source 1 with frame 10 of source 2.
    const std::uint64_t index = static_cast<std::uint64_t>(i);
    if (offset < 0)
        return {index + magnitude(offset), index};
    return {index, index + magnitude(offset)};
}

// Calls into one source object one at a time; a source compared with itself has one lock.
struct SourceLocks {
    std::mutex first;
    std::mutex second;
    bool same = false;

    // Side 0 is source 1 and side 1 is source 2. If both are one object, both sides get first, so
    // calls into it still do not overlap.
    std::mutex& of(int side) { return side == 0 || same ? first : second; }
};

// May run on several threads at once for different i. The two source locks are not held together,
// so they cannot deadlock, and the conversion and the diff run without a lock.
void compareFrameMetadata(IMetadataSource& source1, IMetadataSource& source2, SourceLocks& locks, std::int64_t i,
                          std::int64_t offset, FrameDifferences& differences, std::mutex& differencesLock)
{
    const auto [f1, f2] = pairedFrames(i, offset);
    DynamicMetadata m1, m2;
    {
        const std::lock_guard lock(locks.of(0));
        m1 = source1.getDynamicMetadata(f1);
    }
    {
        const std::lock_guard lock(locks.of(1));
        m2 = source2.getDynamicMetadata(f2);
    }
    // The first record belongs to the source that starts later.
    if (offset < 0)
        std::swap(m1, m2);
    json j1 = m1, j2 = m2;
    // The clip that starts later counts from a smaller number at the same place, so its frameNo is
    // raised by the offset; otherwise frameNo itself would show up as a difference. Frame 0
    // against frame 10 becomes 10 against 10.
    if (offset != 0)
        j1["frameNo"] = j1["frameNo"].get<std::uint64_t>() + magnitude(offset);
    std::vector<std::string> diffs = formatJsonDiff(j1, j2);
    if (diffs.empty())
        return;
    // Read after the shift, so the key counts in the clip that starts earlier.
    const std::int64_t key = j1["frameNo"].get<std::int64_t>();
    const std::lock_guard lock(differencesLock);
    // Replaces what is stored under the key, whereas the checksum functions append to it.
    differences[key] = std::move(diffs);
}

// The size is asked for each frame, and the checksum covers the full buffer, starting from 0.
std::uint32_t imageChecksum(IImageSource& source, std::uint64_t frame)
{
    std::vector<std::uint8_t> image(source.getImageSize(frame), 0);
    source.readImage(frame, image);
    return computeCrc32c(image.data(), image.size(), 0);
}

// Reads the two pictures one after the other and adds to differences without a lock, so it must
// not run in parallel on one map.
void compareVideoFrame(IClipSource& source1, IClipSource& source2, std::int64_t i, std::int64_t offset,
                       FrameDifferences& differences)
{
    const auto [f1, f2] = pairedFrames(i, offset);
    const std::uint32_t c1 = imageChecksum(source1, f1);
    const std::uint32_t c2 = imageChecksum(source2, f2);
    if (c1 != c2)
        differences[i].push_back("Video frame checksums " + hex8(c1) + " and " + hex8(c2) + " do not match.");
}

void compareAudioFrame(IClipSource& source1, IClipSource& source2, std::int64_t i, std::int64_t offset,
                       FrameDifferences& differences)
{
    const auto [f1, f2] = pairedFrames(i, offset);
    std::array<IClipSource*, 2> sources{&source1, &source2};
    std::array<std::uint64_t, 2> frames{f1, f2};
    std::array<std::uint32_t, 2> checksums{0, 0};
    // The two sides are read and summed in parallel. Each writes only its own element of
    // checksums, and the elements are compared after for_each has returned.
    std::for_each(poolstl::execution::par, poolstl::iota_iter<int>(0), poolstl::iota_iter<int>(2), [&](int side) {
        AudioFrameBuffer buffer(*sources[side], frames[side]);
        sources[side]->readAudio(frames[side], buffer.channels);
        // One checksum runs through the channels in their order, as if their samples lay in one
        // block; where one channel ends and the next begins does not count.
        std::uint32_t crc = 0;
        for (const span<std::uint8_t>& channel : buffer.channels)
            crc = computeCrc32c(channel.data(), channel.size(), crc);
        checksums[side] = crc;
    });
    if (checksums[0] != checksums[1])
        differences[i].push_back("Audio frame checksums " + hex8(checksums[0]) + " and " + hex8(checksums[1]) +
                                 " do not match.");
}

// Sections without content are left out: the static one also if staticDifferences is null, the
// frame one if the map is empty. A message for the whole clip appears as frame -1.
json reportOf(const json& clipA, const json& clipB, const std::vector<std::string>* staticDifferences,
              const FrameDifferences& differences)
{
    json report = json::object();
    report["clipA"] = clipA;
    report["clipB"] = clipB;
    if (staticDifferences != nullptr && !staticDifferences->empty())
        report["staticMetadata"] = *staticDifferences;
    if (!differences.empty()) {
        json frames = json::array();
        // Each inner pair begins with a string, which makes the JSON library build an object here
        // and not an array.
        for (const auto& [key, diffs] : differences)
            frames.push_back({{"diffs", diffs}, {"frame", key}});
        report["dynamicMetadata"] = std::move(frames);
    }
    return report;
}

// Frame loop shared by the video and the audio comparison. The callback gets the common index, not
// a frame number, and adds to frameDifferences itself; the frames run one at a time, so the map
// needs no lock.
template <typename CompareFrame>
bool compareFrameChecksums(IClipSource& source1, IClipSource& source2, FrameDifferences& frameDifferences,
                           CompareFrame compareFrame)
{
    frameDifferences.clear();
    const StaticComparison c = prepareStaticComparison(source1, source2);
    if (!c.comparable) {
        frameDifferences[-1].push_back(kNotContained);
        return false;
    }
    for (std::int64_t i = 0; i < c.commonFrames; ++i)
        compareFrame(source1, source2, i, c.offset, frameDifferences);
    return frameDifferences.empty();
}

} // namespace

// Compares the static documents first and then the frames in parallel, with differencesLock
// guarding the map that the workers share.
bool compareMetadata(IMetadataSource& source1, IMetadataSource& source2, std::vector<std::string>& staticDifferences,
                     FrameDifferences& frameDifferences)
{
    frameDifferences.clear();
    StaticComparison c = prepareStaticComparison(source1, source2);
    if (!c.comparable) {
        frameDifferences[-1].push_back(kNotContained);
        return false;
    }
    normalizeStaticJson(c.document1);
    normalizeStaticJson(c.document2);
    staticDifferences = formatJsonDiff(c.document1, c.document2);
    // Equals commonFrames: prepareStaticComparison wrote that into both documents, and the
    // normalisation leaves it in place.
    const std::int64_t n = c.document1.at("clipInfo").at("clipDuration").get<std::int64_t>();
    SourceLocks locks;
    // Compared by address, so two source objects opened on the same file still count as two.
    locks.same = &source1 == &source2;
    std::mutex differencesLock;
    std::for_each(poolstl::execution::par, poolstl::iota_iter<std::int64_t>(0), poolstl::iota_iter<std::int64_t>(n),
                  [&](std::int64_t i) {
                      compareFrameMetadata(source1, source2, locks, i, c.offset, frameDifferences, differencesLock);
                  });
    return staticDifferences.empty() && frameDifferences.empty();
}

bool compareVideoFrameChecksums(IClipSource& source1, IClipSource& source2, FrameDifferences& frameDifferences)
{
    return compareFrameChecksums(source1, source2, frameDifferences, compareVideoFrame);
}

bool compareAudioFrameChecksums(IClipSource& source1, IClipSource& source2, FrameDifferences& frameDifferences)
{
    return compareFrameChecksums(source1, source2, frameDifferences, compareAudioFrame);
}

// Returns whether both difference lists are empty and whether the clips could be compared. report
// is written only if there are differences; otherwise the caller's string stays as it was.
std::pair<bool, bool> compareClips(IClipSource& source1, IClipSource& source2,
                                   std::vector<std::string>& staticDifferences, FrameDifferences& frameDifferences,
                                   std::string* report, bool skipMetadata, bool skipVideo, bool skipAudio,
                                   const FrameProgress& progress)
{
    frameDifferences.clear();
    StaticComparison c = prepareStaticComparison(source1, source2);
    if (c.comparable) {
        if (!skipMetadata) {
            normalizeStaticJson(c.document1);
            normalizeStaticJson(c.document2);
            staticDifferences = formatJsonDiff(c.document1, c.document2);
        }
        SourceLocks locks;
        locks.same = &source1 == &source2;
        std::mutex differencesLock;
        // Within a frame the metadata goes first: it assigns the entry under its key, so checksum
        // messages appended there before it would be lost.
        for (std::int64_t i = 0; i < c.commonFrames; ++i) {
            if (!skipMetadata)
                compareFrameMetadata(source1, source2, locks, i, c.offset, frameDifferences, differencesLock);
            if (!skipVideo)
                compareVideoFrame(source1, source2, i, c.offset, frameDifferences);
            if (!skipAudio)
                compareAudioFrame(source1, source2, i, c.offset, frameDifferences);
            // Called after the frame's checks with a count from 1, so the last call gives
            // commonFrames of commonFrames.
            if (progress)
                progress(static_cast<std::uint64_t>(i) + 1, static_cast<std::uint64_t>(c.commonFrames));
        }
    } else {
        frameDifferences[-1].push_back(kNotContained);
    }
    const bool identical = staticDifferences.empty() && frameDifferences.empty();
    if (report != nullptr && !identical)
        *report = reportOf(std::string(source1.getPath()), std::string(source2.getPath()), &staticDifferences,
                           frameDifferences)
                      .dump(-1, ' ', false, json::error_handler_t::replace);
    return {identical, c.comparable};
}

// The second value tells whether the clip's codec family can be checked at all; the first is true
// only if it can and no message was filed. Results are filed on the calling thread and in frame
// order.
std::pair<bool, bool> verifyVideoFrameChecksums(IClipSource& clip, FrameDifferences& frameDifferences,
                                                std::string* report, const FrameProgress& progress)
{
    const CodecFamily family = clip.getCodecFamily();
    const bool supported = family == CodecFamily::UlvorawUncompressed || family == CodecFamily::UlvorawVrx;
    if (supported) {
        frameDifferences.clear();
        const std::uint64_t frames = clip.getFrameCount();
        // Each picture is read in order in pieces into one buffer, each piece's checksum computed at once
        // on this thread while the piece is still in this core's cache (a second thread would have to
        // fetch it from this core's cache and the reads would wait on it); a source that reads pictures
        // only whole hands each on whole to a thread of its own, three in flight. A read fills all of its
        // buffer or throws, so no earlier bytes are checked.
        constexpr std::size_t kPieceBytes = std::size_t{1} << 18;
        // Bounds how many whole pictures are held in memory at a time.
        constexpr std::size_t kWholeSlots = 3;
        std::vector<std::uint8_t> piece;
        // Unset until the first frame is reached, then fixed for the clip: whether the source can
        // read a picture in parts.
        std::optional<bool> inPieces;
        // Created only for sources that read pictures whole, so the lambdas below test it before
        // use.
        std::optional<PieceChecksums> checksums;
        // A frame whose recorded checksum waits here until the computed one arrives.
        struct Checked {
            std::uint64_t frame = 0;
            std::optional<std::uint32_t> recorded;
        };
        // Results are matched to entries by order alone: an entry is pushed for each frame in
        // turn, and each result takes the oldest one off.
        std::deque<Checked> pending;
        bool checking = true;
        // Files the result of the oldest frame in flight; a frame without a checksum stops the check.
        const auto file = [&](const PieceChecksums::Result& computed) {
            const Checked done = pending.front();
            pending.pop_front();
            if (!checking)
                return;
            // A recorded 0 counts as no checksum, just like an absent one.
            if (!done.recorded || *done.recorded == 0) {
                frameDifferences[-1].push_back("Clip has no valid video frame checksums.");
                checking = false;
                return;
            }
            if (*done.recorded != computed.crc)
                frameDifferences[static_cast<std::int64_t>(done.frame)].push_back(
                    "Actual video frame checksum " + hex8(computed.crc) + " does not match checksum " +
                    hex8(*done.recorded) + " from frame metadata.");
            if (progress)
                progress(done.frame + 1, frames);
        };
        const auto fileDone = [&] {
            PieceChecksums::Result r;
            while (checking && checksums && checksums->tryNext(r))
                file(r);
        };
        const auto fileAll = [&] {
            PieceChecksums::Result r;
            while (checking && checksums && checksums->waitNext(r))
                file(r);
        };
        for (std::uint64_t f = 0; f < frames && checking; ++f) {
            fileDone();
            if (!checking)
                break;
            std::optional<std::uint32_t> recorded;
            // A frame without the checksum section throws, while a section with an empty or zero
            // value only ends the check in file. VRX pictures are compared with the secondary
            // value.
            const auto readRecorded = [&] {
                const DynamicMetadata m = clip.getDynamicMetadata(f);
                if (!m.checksumDynamic)
                    DALV_THROW(NOT_FOUND, "no checksum found");
                recorded = family == CodecFamily::UlvorawVrx ? m.checksumDynamic->secondaryChecksumValue
                                                             : m.checksumDynamic->checksumValue;
            };
            try {
                const std::size_t size = clip.getImageSize(f);
                if (!inPieces) {
                    // An empty part only asks the source whether it reads in parts; the answer
                    // holds for the later frames too.
                    inPieces = clip.readImagePart(f, 0, {});
                    if (*inPieces)
                        piece.resize(kPieceBytes);
                    else
                        checksums.emplace(kWholeSlots);
                }
                if (*inPieces) {
                    // The picture before its metadata: a clip file stores a frame's metadata after its
                    // picture, so the file is read front to back without going back.
                    std::uint32_t crc = 0;
                    for (std::size_t at = 0; at < size;) {
                        // A picture of 600000 bytes is read as 262144, 262144 and 75712 bytes. crc
                        // is carried from piece to piece, so the result is that of the whole
                        // picture.
                        const std::size_t n = std::min(kPieceBytes, size - at);
                        clip.readImagePart(f, at, span<std::uint8_t>(piece.data(), n));
                        crc = computeCrc32c(piece.data(), n, crc);
                        at += n;
                    }
                    readRecorded();
                    pending.push_back(Checked{f, recorded});
                    file(PieceChecksums::Result{f, crc});
                } else {
                    readRecorded();
                    pending.push_back(Checked{f, recorded});
                    std::uint8_t* slot = checksums->acquire(size);
                    clip.readImage(f, span<std::uint8_t>(slot, size));
                    checksums->submit(size, true, f);
                }
            } catch (...) {
                // The frames before the failure keep their results; a frame read in part has none.
                fileAll();
                // The failed frame may have left an entry in pending, but it is the last one, and
                // no result was taken for it.
                throw;
            }
            // A clip without checksums stops at this frame, before any other is read.
            if (!recorded || *recorded == 0)
                fileAll();
        }
        // Waits for the pictures still in flight; when reading in pieces there are none.
        fileAll();
    } else {
        frameDifferences[-1].push_back("Only clips containing 'ULVORAW VRX' or 'ULVORAW uncompressed' encoded images "
                                       "have valid video frame checksums.");
    }
    // Only one clip is involved, so clipB becomes null and the static section is left out.
    if (report != nullptr && !frameDifferences.empty())
        *report = reportOf(std::string(clip.getPath()), nullptr, nullptr, frameDifferences)
                      .dump(-1, ' ', false, json::error_handler_t::replace);
    return {supported && frameDifferences.empty(), supported};
}

} // namespace DalvLib::Input
