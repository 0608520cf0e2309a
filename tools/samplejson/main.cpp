// Writes the stand-alone clip cache's sample metadata document: a short Vrx recording with camera
// metadata from the clip generator, read back by the MXF clip source and written by the JSON metadata
// writer. Usage: samplejson OUTPUT.json
#include "ClipSynth.h"
#include "DalvLib/Input/MxfSource.h"
#include "DalvLib/IoUtils.h"
#include "DalvLib/MxfInitializer.h"
#include "DalvLib/Output/JsonMetadataWriter.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: samplejson OUTPUT.json\n");
        return 2;
    }
    const std::filesystem::path output = argv[1];
    const std::filesystem::path clip = output.string() + ".scratch.mxf";
    try {
        std::filesystem::create_directories(output.parent_path());
        DalvTools::SynthOptions o;
        o.picture = DalvTools::SynthPicture::Vrx;
        o.width = 256;
        o.height = 128;
        o.frames = 4;
        o.rateNumerator = 24;
        o.cameraMetadata = true;
        o.timestamp = {0x07, 0xEA, 12, 15, 10, 0, 0, 0};
        const DalvLib::MxfInitializer library;
        {
            DalvTools::FileSink sink(clip.string());
            DalvTools::writeSyntheticClip(o, sink);
            sink.close();
        }
        DalvLib::Input::MxfSource source(clip.string());
        DalvLib::StaticMetadata metadata = source.getStaticMetadata();
        const DalvLib::Input::CancellationToken never;
        const auto frames = source.getAllDynamicMetadata(never);
        DalvLib::IoUtils::makeMetadataJsonHeader(metadata.ulvoJsonHeader, "nimbo-brisk.mxf", "samplejson", "1.0");
        DalvLib::Output::JsonMetadataWriter().writeFile(output.string(), metadata, frames);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "samplejson: %s\n", e.what());
        std::error_code ec;
        std::filesystem::remove(clip, ec);
        return 1;
    }
    std::filesystem::remove(clip);
    return 0;
}
