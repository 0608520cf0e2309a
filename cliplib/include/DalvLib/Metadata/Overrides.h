#pragma once

#include "DalvLib/JsonFwd.h"
#include "DalvLib/Metadata/ClipBasedSets.h"
#include "DalvLib/Metadata/DescriptiveSets.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace DalvLib::Metadata {

// Corrections of inaccurate clip metadata; a member holds a value only where it is to be overridden.
struct Overrides {
    std::optional<std::string> cinematographer;
    std::optional<bool> circleTake;
    std::optional<std::int64_t> clipStartFrameNumber;
    std::optional<std::string> director;
    std::optional<std::string> episode;
    std::optional<ImageReversal> imageReversal;
    std::optional<std::string> lensSqueezeFactor;
    std::optional<std::string> location;
    std::optional<std::string> production;
    std::optional<std::string> productionCompany;
    std::optional<std::string> scene;
    std::optional<std::string> season;
    std::optional<std::int64_t> shootingDay;
    std::optional<std::string> take;
    std::optional<std::vector<UserInfo>> userInfo;
};

// Present members only; no checks.
void to_json(json& j, const Overrides& value);
bool operator==(const Overrides& a, const Overrides& b);

} // namespace DalvLib::Metadata
