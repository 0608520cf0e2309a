#pragma once

#include "Core/Logger.h"

#include "DalvLib/ILogListener.h"

namespace DalvQt {

// The clip library's log listener; called from any library thread.
class DalvLogger : public DalvLib::ILogListener {
public:
    static DalvLogger& instance();

    void log(DalvLib::LogLevel level, const char* message, const char* sourceFile, std::int32_t line) override;
    ~DalvLogger() override;

    ListenerTarget& target() { return mTarget; }

private:
    DalvLogger() = default;
    ListenerTarget mTarget;
};

} // namespace DalvQt
