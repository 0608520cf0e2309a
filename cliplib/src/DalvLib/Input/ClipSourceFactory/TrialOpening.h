#pragma once

#include "DalvLib/ErrorValue.h"
#include "DalvLib/ILogListener.h"
#include "DalvLib/Input/IClipSource.h"
#include "DalvLib/Result.h"

#include <exception>
#include <memory>
#include <optional>
#include <string_view>

namespace DalvLib::Input {

// A factory's trial construction: true when construct returns. A std::exception declines the path: its
// text goes to the debug log after the factory's phrase, and its error to refusal.
template <typename Construct>
bool trialOpens(std::string_view phrase, std::optional<Result>& refusal, Construct&& construct)
{
    try {
        construct();
        return true;
    } catch (const ErrorValue& e) {
        DALV_LOG(Debug, phrase << e.what());
        refusal = static_cast<const Result&>(e);
    } catch (const std::exception& e) {
        DALV_LOG(Debug, phrase << e.what());
        refusal = Result(ResultCode::UNKNOWN_EXCEPTION, e.what(), __FILE__, __LINE__);
    }
    return false;
}

// A trial opening that builds the source itself: the source, or null when it declines (as trialOpens).
template <typename Construct>
std::unique_ptr<IClipSource> trialSource(std::string_view phrase, std::optional<Result>& refusal, Construct&& construct)
{
    std::unique_ptr<IClipSource> source;
    if (!trialOpens(phrase, refusal, [&] { source = construct(); }))
        return nullptr;
    return source;
}

} // namespace DalvLib::Input
