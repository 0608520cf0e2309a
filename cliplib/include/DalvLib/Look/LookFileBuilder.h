#pragma once

#include "DalvLib/Look/LookFiles.h"
#include "DalvLib/Sdk/LookDescriptor.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace DalvLib::Look {

// Assembles a look file from one to three cube LUTs: a log-to-log creative LUT (Qvk4), a single
// display LUT (Zorv), or an SDR and an HDR display-rendering LUT with an optional creative LUT in
// front (Qvk4c). Not shared between threads.
class LookFileBuilder {
public:
    LookFileBuilder();
    ~LookFileBuilder();
    LookFileBuilder(const LookFileBuilder&) = delete;
    LookFileBuilder& operator=(const LookFileBuilder&) = delete;

    // Parses the cube and files it under the role its target allows; INVALID_ARGUMENT
    // "Invalid target color space, or LUT already set!" when none is free.
    void addLut(const char* cube, std::size_t length, const Sdk::ColorSpace& target, std::string lutFileName,
                std::string designKey, const std::uint8_t* designData, std::size_t designDataLength);
    void setName(std::string name);
    void setCdl(const Sdk::Cdl& cdl);
    void clear();
    std::optional<LookFileType> readyState() const;
    // The look-file bytes; the builder is empty afterwards, also when this throws.
    std::vector<std::uint8_t> build();

private:
    struct Impl;
    static std::optional<LookFileType> readiness(const Impl& impl);
    std::unique_ptr<Impl> mImpl;
};

} // namespace DalvLib::Look
