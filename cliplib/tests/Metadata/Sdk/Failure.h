#pragma once

#include "DalvLib/ErrorValue.h"
#include "DalvLib/Json.h"

#include <UlvoImageSdk/Core.h>

#include <functional>
#include <string>

// What a call threw, by the three exception families the SDK records meet: the JSON library's,
// the clip library's ErrorValue and the SDK's Result.
namespace DalvLibTest {

struct Failure {
    std::string kind = "nothing";
    int id = 0;
    std::string message;
};

inline Failure failureOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const nlohmann::json::exception& e) {
        return {"json", e.id, e.what()};
    } catch (const DalvLib::ErrorValue& e) {
        return {"ErrorValue", static_cast<int>(e.code()), e.message()};
    } catch (const UlvoImageSdk::Result& r) {
        return {"Result", 0, r.msg()};
    } catch (const std::exception& e) {
        return {"std", 0, e.what()};
    }
    return {};
}

} // namespace DalvLibTest
