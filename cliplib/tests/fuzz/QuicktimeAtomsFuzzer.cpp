// A QuickTime file from arbitrary bytes, held in memory: the top-level walk, the searches, and every
// content parser on every atom of its type. Only ErrorValue may leave a call; anything else, a crash,
// an over-read or a huge allocation is a finding.
#include "DalvLib/ErrorValue.h"
#include "DalvLib/Input/QuicktimeAtoms.h"
#include "DalvLib/Input/QuicktimeBoxes.h"

#include "Input/QuicktimeBytes.h"

#include <functional>
#include <map>
#include <string>

using namespace DalvLib;
using namespace DalvLib::QuicktimeMetadataConverterUtils;

namespace {

template <typename F> void guarded(F&& f)
{
    try {
        f();
    } catch (const ErrorValue&) {
    }
}

const std::map<std::string, std::vector<std::function<void(Content)>>>& parsers()
{
    static const std::map<std::string, std::vector<std::function<void(Content)>>> table = {
        {"hdlr", {[](Content c) { parseHandlerReference(c); }}},
        {"tkhd", {[](Content c) { parseTrackHeader(c); }}},
        {"stco", {[](Content c) { parseChunkOffsets(c, true); }}},
        {"co64", {[](Content c) { parseChunkOffsets(c, false); }}},
        {"stsz", {[](Content c) { parseSampleSizes(c); }}},
        {"stsc", {[](Content c) { parseSampleToChunk(c); }}},
        {"stts", {[](Content c) { parseTimeToSample(c); }}},
        {"mdhd", {[](Content c) { parseMediaHeader(c); }}},
        {"mvhd", {[](Content c) { parseMovieHeader(c); }}},
        {"stsd",
            {[](Content c) { parseVideoSampleDescription(c); }, [](Content c) { parseTimecodeSampleDescription(c); },
                [](Content c) { parseSoundSampleDescription(c); }}},
        {"data", {[](Content c) {
             DataAtomPayload payload;
             parseDataAtomPayload(c, payload);
         }}},
    };
    return table;
}

void visit(Input::FileReader& file, const Atom& atom)
{
    const auto found = parsers().find(atom.type);
    if (found != parsers().end()) {
        std::vector<std::uint8_t> content;
        guarded([&] { content = readAtomContent(file, atom); });
        for (const auto& parse : found->second)
            guarded([&] { parse(content); });
    }
    // Any leaf may hold back-to-back atoms, as ilst items do.
    if (atom.children.empty() && atom.type != "mdat") {
        guarded([&] {
            const std::vector<std::uint8_t> content = readAtomContent(file, atom);
            for (std::size_t at = 0; at + 8 <= content.size();) {
                Atom inner;
                parseAtomHeader(Content(content).subspan(at), atom.contentOffset + at, inner);
                if (inner.size < 8 || inner.size > content.size() - at)
                    break;
                DataAtomPayload payload;
                guarded([&] { parseDataAtomPayload(Content(content).subspan(at + 8, inner.size - 8), payload); });
                at += inner.size;
            }
        });
    }
    for (const Atom& child : atom.children)
        visit(file, child);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const DalvLib::Testing::MemoryFile memory(std::vector<std::uint8_t>(data, data + size));
    Input::FileReader file(memory.path());
    std::vector<Atom> topLevel;
    guarded([&] {
        for (std::uint64_t position = 0;;) {
            Atom atom = readAtom(file, position);
            if (file.eof() || atom.size == 0)
                break;
            position = atom.offset + atom.size;
            topLevel.push_back(std::move(atom));
        }
    });
    for (const Atom& top : topLevel) {
        visit(file, top);
        std::vector<Atom> traks;
        findAllAtoms("trak", top, traks);
        (void)findAtom("keys", top);
        for (const Atom& trak : traks)
            guarded([&] { (void)getDescendant(trak, {"mdia", "minf", "stbl", "stsd"}); });
    }
    return 0;
}
