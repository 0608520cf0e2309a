// qrvgen <description.json> <output folder> <frame count>: writes a synthetic raw frame-file clip.
#include "QrvFrameWriter.h"

#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>

int main(int argc, char** argv)
{
    // Exit status 2 means wrong usage; failures while reading or writing return 1.
    if (argc != 4) {
        std::cerr << "usage: qrvgen <description.json> <output folder> <frame count>\n";
        return 2;
    }
    try {
        std::ifstream in(argv[1]);
        if (!in)
            throw std::runtime_error(std::string("cannot read ") + argv[1]);
        const auto description = DalvTools::descriptionFromJson(DalvLib::json::parse(in));
        // std::stoull runs before writeClip is entered, so a count such as "abc" throws
        // std::invalid_argument and reaches the handler below before any frame is written.
        DalvTools::writeClip(argv[2], description, std::stoull(argv[3]));
    } catch (const std::exception& e) {
        std::cerr << "qrvgen: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
