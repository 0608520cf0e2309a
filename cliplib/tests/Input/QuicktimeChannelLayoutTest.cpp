// The channels' names of QuickTime sound tracks, from their channel layout atoms: ffmpeg-made clips of many
// layouts against ffprobe's reading of the same files, and hand-built damaged atoms.
#include "DalvLib/Input/QuicktimeChannelLayout.h"

#ifndef DALV_NO_INTEROP_TESTS
#include "DalvLib/Input/QuicktimeReader.h"
#include "Input/InputTestSupport.h"
#endif

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

// Named, as the unity build puts test files together.
namespace ChannelLayoutTest {

using DalvLib::QuicktimeMetadataConverterUtils::channelNamesOf;

using Bytes = std::vector<std::uint8_t>;

// Appends the high byte first: 0x00650002 becomes 00 65 00 02.
void put32(Bytes& b, std::uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(static_cast<std::uint8_t>(v >> s));
}

// A sizeField of 0 means the true size, 8 for the header plus the content; other values are
// written as they are, to make damaged atoms. A size of zero can therefore not be asked for here
// and has to be patched into the result.
Bytes atom(const char* type, const Bytes& content, std::uint32_t sizeField = 0)
{
    Bytes b;
    put32(b, sizeField != 0 ? sizeField : static_cast<std::uint32_t>(8 + content.size()));
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), content.begin(), content.end());
    return b;
}

// chan content: version and flags, layout tag, bitmap, then the descriptions (label, flags, 3 coordinates).
Bytes chan(std::uint32_t tag, std::uint32_t bitmap, std::uint32_t count, const std::vector<std::uint32_t>& labels = {})
{
    Bytes b;
    put32(b, 0);
    put32(b, tag);
    put32(b, bitmap);
    // The count is written as given and not taken from labels, so a case can claim more
    // descriptions than follow. The fixed part ends here, at 16 bytes.
    put32(b, count);
    for (const std::uint32_t label : labels) {
        put32(b, label);
        // Flags and three coordinates, all zero, bring each description to 20 bytes.
        for (int i = 0; i < 4; ++i)
            put32(b, 0);
    }
    return b;
}

// stsd content with one version-0 'twos' entry of the channels, its extensions after the fixed fields.
Bytes stsd(std::uint16_t channels, const Bytes& extensions, std::uint16_t version = 0, std::uint32_t entrySizeField = 0)
{
    // The 36 fixed bytes start as zeros and only the fields that matter are filled in, by their
    // offsets: size at 0, type at 4, data reference index at 14, version at 16, channels at 24,
    // sample size at 26.
    Bytes entry(36, 0);
    // As in atom, 0 means the true size. A given size changes only this field, not the bytes that
    // follow, so the entry can claim more or less than it holds.
    const std::uint32_t size = entrySizeField != 0 ? entrySizeField : static_cast<std::uint32_t>(36 + extensions.size());
    for (int i = 0; i < 4; ++i)
        entry[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (24 - 8 * i));
    std::copy_n("twos", 4, entry.begin() + 4);
    entry[14] = 0;
    entry[15] = 1;
    entry[16] = static_cast<std::uint8_t>(version >> 8);
    entry[17] = static_cast<std::uint8_t>(version);
    entry[24] = static_cast<std::uint8_t>(channels >> 8);
    entry[25] = static_cast<std::uint8_t>(channels);
    entry[27] = 16;
    entry.insert(entry.end(), extensions.begin(), extensions.end());
    Bytes b;
    // The description's own header: version and flags, then the number of entries. The entry thus
    // starts at byte 8 of the result.
    put32(b, 0);
    put32(b, 1);
    b.insert(b.end(), entry.begin(), entry.end());
    return b;
}

using Names = std::vector<std::string>;

// Every size and count in the atom is checked: a damaged layout leaves the channels without names (numbered),
// a sound one names them, also inside a 'wave' extension.
TEST(QuicktimeChannelLayout, ADamagedLayoutNamesNoChannelAndASoundOneNamesThem)
{
    // A layout that is refused still gives one empty name per channel, so the expected list keeps
    // the channel count.
    const Names none2(2, "");
    const Names none3(3, "");
    // The tag's low half is its channel count and its high half the layout's number, so this one
    // fits two channels only.
    const Bytes stereoTag = chan((101u << 16) | 2, 0, 0);
    const Bytes frma = atom("frma", {'t', 'w', 'o', 's'});
    const Bytes chanAtom = atom("chan", stereoTag);
    Bytes afterFrma = frma;
    afterFrma.insert(afterFrma.end(), chanAtom.begin(), chanAtom.end());
    Bytes zeroSize = chanAtom;
    zeroSize[3] = 0;
    struct Case {
        const char* name;
        Bytes stsd;
        std::uint32_t channels;
        // An empty list differs from a list of empty names: it is expected only where there are no
        // channels, or where the description is too short to hold the entry.
        Names expected;
    };
    // Tag 0 selects the descriptions and tag 1 << 16 the bitmap. Bitmap 0xb has bits 0, 1 and 3
    // set, which gives Left, Right and LFE and passes over bit 2. An unknown label blanks its own
    // channel only. Two descriptions need 16 + 2 * 20 = 56 bytes, so a count of 2 with one label,
    // 36 bytes, is refused. An entry size past the description still gives names, while one under
    // the 36 fixed bytes does not. The zero chan size is made by clearing the last size byte, as
    // 24 fits in that byte.
    const Case cases[] = {
        {"stereo tag", stsd(2, atom("chan", stereoTag)), 2, {"Left", "Right"}},
        {"stereo tag after another extension", stsd(2, afterFrma), 2, {"Left", "Right"}},
        {"a wave without a chan", stsd(2, atom("wave", frma)), 2, none2},
        {"descriptions", stsd(3, atom("chan", chan(0, 0, 3, {1, 0xFFFFFFFFu, 37}))), 3, {"Left", "", "LFE 2"}},
        {"bitmap", stsd(3, atom("chan", chan(1u << 16, 0xb, 0))), 3, {"Left", "Right", "LFE"}},
        {"discrete labels", stsd(2, atom("chan", chan(0, 0, 2, {0x10000u, 0x10001u}))), 2, none2},
        {"unknown layout tag", stsd(2, atom("chan", chan(0xFFFF0000u, 0, 0))), 2, none2},
        {"a tag of other channels", stsd(3, atom("chan", stereoTag)), 3, none3},
        {"a bitmap of other channels", stsd(2, atom("chan", chan(1u << 16, 0xb, 0))), 2, none2},
        {"descriptions fewer than the channels", stsd(3, atom("chan", chan(0, 0, 2, {1, 2}))), 3, none3},
        {"a description count past the atom", stsd(2, atom("chan", chan(0, 0, 2, {1}))), 2, none2},
        {"a huge description count", stsd(2, atom("chan", chan(0, 0, 0xFFFFFFFFu, {1, 2}))), 2, none2},
        {"a chan too short for its layout", stsd(2, atom("chan", Bytes(12, 0))), 2, none2},
        {"a chan size past the entry", stsd(2, atom("chan", stereoTag, 0x7FFFFFF0u)), 2, none2},
        {"a chan size under its header", stsd(2, atom("chan", stereoTag, 4)), 2, none2},
        {"a zero chan size", stsd(2, atom("chan", stereoTag, 0)[0] == 0 ? [&] { Bytes b = atom("chan", stereoTag); b[3] = 0; return b; }() : Bytes{}), 2, none2},
        {"an entry size past the description", stsd(2, atom("chan", stereoTag), 0, 0xFFFFFFFFu), 2, {"Left", "Right"}},
        {"an entry size under its fields", stsd(2, atom("chan", stereoTag), 0, 20), 2, none2},
        {"an unknown description version", stsd(2, atom("chan", stereoTag), 3), 2, none2},
        {"no channels", stsd(0, atom("chan", stereoTag)), 0, {}},
        {"too short a description", Bytes(20, 0), 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(channelNamesOf(c.stsd, c.channels), c.expected);
    }
    // Inside a wave, also after another atom there; a wave in a wave in a wave is not looked into.
    EXPECT_EQ(channelNamesOf(stsd(2, atom("wave", afterFrma)), 2), (Names{"Left", "Right"}));
    // The chan at the bottom is sound, so the empty names come from the depth alone.
    EXPECT_EQ(channelNamesOf(stsd(2, atom("wave", atom("wave", atom("wave", chanAtom)))), 2), none2);
    // Every truncation of a sound description: never a name beyond what is there, never a crash.
    const Bytes whole = stsd(3, atom("chan", chan(0, 0, 3, {1, 2, 3})));
    // The whole is 8 + 36 + 8 + 16 + 3 * 20 = 128 bytes, so the cuts run from 0 to 127. The size
    // fields keep their full values, so they claim more than a cut leaves.
    for (std::size_t n = 0; n < whole.size(); ++n) {
        const Names got = channelNamesOf(std::span<const std::uint8_t>(whole.data(), n), 3);
        // Both forms of having no names are accepted, as a cut may fall before or after the
        // entry's fixed fields.
        EXPECT_TRUE(got.empty() || got == none3) << n << " bytes";
    }
    // The uncut bytes do give names, which shows that the blanks above come from the cuts.
    EXPECT_EQ(channelNamesOf(whole, 3), (Names{"Left", "Right", "Center"}));
}

#ifndef DALV_NO_INTEROP_TESTS

using namespace DalvLib;
using namespace DalvLib::Testing;

// Runs the command in a shell and returns its standard output without the line ends at its end, so
// that a layout can be compared with a name as it is. The exit status is not looked at; a pipe
// that can't be opened gives an empty string, as does a command that prints nothing.
std::string output(const std::string& command)
{
    std::string out;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        ::pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// Empty text gives no parts, and a separator at the very end adds no empty one. "FL+FR+LFE2" split
// by '+' gives three parts.
std::vector<std::string> split(const std::string& text, char by)
{
    std::vector<std::string> out;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, by))
        out.push_back(part);
    return out;
}

// ffprobe's channel layout of the clip's sound as ffmpeg's channel ids: a named layout through
// `ffmpeg -layouts`, "3 channels (FL+FR+LFE2)" as listed.
std::vector<std::string> probedChannels(const std::string& path)
{
    const std::string layout
        = output("ffprobe -v error -select_streams a:0 -show_entries stream=channel_layout -of csv=p=0 '" + path + "'");
    // The text between the brackets: in "3 channels (FL+FR+LFE2)" the bracket is at 11 and the
    // size is 23, so 23 - 11 - 2 = 10 characters are taken. back() needs a layout that isn't
    // empty, which a found bracket ensures.
    if (const std::size_t open = layout.find('('); open != std::string::npos && layout.back() == ')')
        return split(layout.substr(open + 1, layout.size() - open - 2), '+');
    std::istringstream in(output("ffmpeg -hide_banner -layouts"));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name;
        std::string decomposition;
        // The first two words of a line are the name and its ids. Headings and other lines fall
        // out because their first word isn't the layout. An empty layout matches nothing, as a
        // word read from a stream is never empty, and the caller then gets an empty list.
        if (fields >> name >> decomposition && name == layout)
            return split(decomposition, '+');
    }
    return {};
}

// Clips of many layouts made by ffmpeg (its mov muxer writes each as a layout tag, a bitmap or
// descriptions); every channel's name is the one of the place ffprobe reads for it.
TEST(QuicktimeChannelLayout, NamesOfFfmpegClipsMatchTheLayoutFfprobeReads)
{
    if (std::system("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffmpeg or ffprobe not installed (scripts/install-deps.sh installs them)";
    // The place ffmpeg's channel id stands for, by its own description of the id.
    const std::map<std::string, std::string> places = {{"FL", "Left"}, {"FR", "Right"}, {"FC", "Center"},
        {"LFE", "LFE"}, {"BL", "Left Surround"}, {"BR", "Right Surround"}, {"BC", "Center Surround"},
        {"DL", "Left Total"}, {"DR", "Right Total"}, {"LFE2", "LFE 2"}, {"TFL", "Top Front Left"},
        {"TFR", "Top Front Right"}};
    ScratchDir dir("quicktime_layouts");
    int n = 0;
    // Named layouts and plain lists of ids are mixed, so that both ways through probedChannels are
    // used.
    for (const char* layout : {"mono", "stereo", "2.1", "3.0", "quad", "5.1", "hexagonal", "downmix", "FL+FR+LFE2",
             "FL+FR+TFL+TFR"}) {
        SCOPED_TRACE(layout);
        const std::string path = dir / ("clip" + std::to_string(n++) + ".mov");
        // aformat turns the sine into the wanted layout before it is encoded. 0.12 seconds at 25
        // frames a second make three frames. The double quotes keep the filter chain one argument
        // for the shell.
        const std::string make = "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=32x24:rate=25"
                                 " -f lavfi -i \"sine=frequency=440:sample_rate=48000,aformat=channel_layouts="
            + std::string(layout) + "\" -map 0:v -map 1:a -t 0.12 -c:v prores_ks -profile:v 0 -c:a pcm_s16le"
              " -timecode 01:00:00:00 -metadata:s:v:0 encoder=\"Apple ProRes 422 Proxy\""
              " -metadata com.ulvo.camera.CameraModel=\"ULVO Test\" -metadata com.ulvo.camera.SupVersion=4.2"
              " -metadata com.ulvo.camera.CameraSerialNumber=K2 -metadata com.ulvo.camera.CameraIndex=A"
              " -metadata com.ulvo.camera.CameraClipName=A001 -movflags use_metadata_tags '" + path + "'";
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
        const std::vector<std::string> ids = probedChannels(path);
        // Without this check an empty answer from the tools would leave nothing to compare by
        // name.
        ASSERT_FALSE(ids.empty()) << "ffprobe reads no layout";
        Names expected;
        for (const std::string& id : ids) {
            // Checked before at(), so an id without a place fails with the id in the message
            // instead of an exception.
            ASSERT_EQ(places.count(id), 1u) << id;
            expected.push_back(places.at(id));
        }
        Input::QuicktimeReader reader(path);
        ASSERT_EQ(reader.getAudioChannelCount(), ids.size());
        // The order counts too: name i has to belong to the i-th id that ffprobe lists.
        EXPECT_EQ(reader.getAudioChannelNames(), expected);
    }
}

// A clip whose layout atom is damaged (its size past the sample description) opens and plays its sound
// with numbered channels.
TEST(QuicktimeChannelLayout, AClipWithADamagedLayoutOpensWithNumberedChannels)
{
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffmpeg not installed (scripts/install-deps.sh installs it)";
    ScratchDir dir("quicktime_layout_damage");
    const std::string path = dir / "clip.mov";
    const std::string make = "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=32x24:rate=25"
                             " -f lavfi -i \"sine=frequency=440:sample_rate=48000,aformat=channel_layouts=5.1\""
                             " -map 0:v -map 1:a -t 0.12 -c:v prores_ks -profile:v 0 -c:a pcm_s16le"
                             " -timecode 01:00:00:00 -metadata:s:v:0 encoder=\"Apple ProRes 422 Proxy\""
                             " -metadata com.ulvo.camera.CameraModel=\"ULVO Test\" -metadata com.ulvo.camera.SupVersion=4.2"
                             " -metadata com.ulvo.camera.CameraSerialNumber=K2 -metadata com.ulvo.camera.CameraIndex=A"
                             " -metadata com.ulvo.camera.CameraClipName=A001 -movflags use_metadata_tags '" + path + "'";
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    {
        // The block closes this reader before the file is rewritten. Its six names show that the
        // layout was read before the damage, so their absence later comes from the damage.
        Input::QuicktimeReader reader(path);
        ASSERT_EQ(reader.getAudioChannelNames().size(), 6u) << "the undamaged clip names its channels";
    }
    std::vector<std::uint8_t> bytes = readFile(path);
    const std::string text(bytes.begin(), bytes.end());
    const std::size_t at = text.find("chan");
    ASSERT_NE(at, std::string::npos);
    // Keeps at - 4 below from wrapping around.
    ASSERT_GE(at, 4u);
    // An atom's size stands in the four bytes before its type, so this sets the size to
    // 0xFFFFFFFF. No byte is added or removed, so the offsets to the picture and sound data stay
    // right.
    for (std::size_t i = 0; i < 4; ++i)
        bytes[at - 4 + i] = 0xFF;
    // The stream is a temporary that ends with this statement, which flushes and closes the file
    // before the reader opens it.
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()),
        static_cast<std::streamsize>(bytes.size()));
    Input::QuicktimeReader reader(path);
    // The reader gives an empty list here, where channelNamesOf gives one empty name per channel
    // for a damaged layout.
    EXPECT_TRUE(reader.getAudioChannelNames().empty());
    ASSERT_EQ(reader.getAudioChannelCount(), 6u);
    std::vector<std::uint8_t> image(reader.getImageSize(1));
    std::vector<std::vector<std::uint8_t>> channels;
    for (std::uint32_t c = 0; c < 6; ++c)
        channels.emplace_back(reader.getAudioDataSize(1, c));
    // The views point into the vectors in channels, so channels must not grow or go away before
    // the read is done.
    std::vector<span<std::uint8_t>> views(channels.begin(), channels.end());
    DynamicMetadata metadata;
    // Only the absence of an exception is checked, not the samples' values.
    EXPECT_NO_THROW(reader.readFrame(1, image, views, metadata));
}

#endif

} // namespace ChannelLayoutTest
