#include "Json/JsonParse.h"

#include <stdexcept>

namespace DalvLib {

json parseJson(std::string_view text)
{
    return json::parse(
        text,
        [](int depth, json::parse_event_t, json&) {
            if (depth > kMaxJsonDepth)
                throw std::runtime_error("JSON nesting is deeper than " + std::to_string(kMaxJsonDepth) + " levels");
            return true;
        },
        true, false);
}

json parseJsonUnlimited(std::string_view text)
{
    return json::parse(text, nullptr, true, false);
}

std::string dumpJson(const json& value, int indent, json::error_handler_t handler)
{
    return value.dump(indent, ' ', false, handler);
}

} // namespace DalvLib
