#pragma once

#include <UlvoImageSdk/Lifetime.h>

namespace DalvLib::Sdk {

// Hands the image SDK's log lines of level 2 and above to the library's log listener, unchanged;
// lower levels, and every line while no listener is set, are dropped. Stateless: called from any
// SDK thread. Made with new; the SDK's shared pointer deletes it through release().
class SdkLogWrapper final : public UlvoImageSdk::ILogListener {
public:
    void release() override;
    UlvoImageSdk::Types::UUID interfaceId() const override;
    void log(int level, const char* message, const char* sourceFile, int line) override;
    void flush() override;
    ~SdkLogWrapper() override;
};

} // namespace DalvLib::Sdk
