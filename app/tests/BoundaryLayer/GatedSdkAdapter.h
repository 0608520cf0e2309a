#pragma once

#include "BoundaryLayer/FakeSdkAdapter.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace BoundaryTesting {

// The fake SDK adapter with the settings calls recorded and scripted. The gate, while closed, holds the
// first settings call of each item (lastDecoderParameters, clearLookDescriptor, validateLookDescriptor) so
// tests can queue behind it. The operations the settings road does not use are the fake adapter's.
class GatedSdkAdapter : public DalvQt::FakeSdkAdapter {
public:
    GatedSdkAdapter();
    ~GatedSdkAdapter() override;

    // Configuration, set before use.
    std::atomic<bool> configured{true};
    std::atomic<bool> acceptLooks{true};
    // The parameters currentDecoderParameters hands out (a copy each time).
    std::unique_ptr<DalvLib::Sdk::DecoderParameters> current;
    // Corrects the candidate and fills the constraints; returns whether nothing needed correcting.
    std::function<bool(DalvLib::Sdk::DecoderParameters&, DalvLib::Sdk::DecoderConstraints&)> validator;
    // Called at the start of setDecoderParameters; may throw.
    std::function<void(const DalvLib::Sdk::DecoderParameters&)> onSetDecoderParameters;

    // The clip the chain holds, as clipName reports it; empty at first.
    void setClipName(const QString& name);

    void closeGate();
    void openGate();
    // Waits until a worker is held at the closed gate.
    void waitUntilHeld();

    // What reached the adapter, in call order.
    std::vector<std::unique_ptr<DalvLib::Sdk::DecoderParameters>> applied() const;
    std::vector<DalvLib::Sdk::LookDescriptor> looksSet() const;
    int lookClears() const;
    int validateCalls() const;

    std::unique_ptr<DalvLib::Sdk::DecoderParameters> currentDecoderParameters() override;
    bool validateDecoderParameters(
        DalvLib::Sdk::DecoderParameters& candidate, DalvLib::Sdk::DecoderConstraints& constraints) override;
    QString clipName() override;
    void setDecoderParameters(const DalvLib::Sdk::DecoderParameters& parameters) override;
    std::unique_ptr<DalvLib::Sdk::DecoderParameters> lastDecoderParameters() override;
    bool isConfigured() override;
    void setLookDescriptor(const DalvLib::Sdk::LookDescriptor& look) override;
    bool validateLookDescriptor(const DalvLib::Sdk::LookDescriptor& look) override;
    void clearLookDescriptor() override;

private:
    void passGate();

    mutable std::mutex mMutex; // guards everything below
    std::condition_variable mChanged;
    bool mGateClosed = false;
    int mHeld = 0;
    std::vector<std::unique_ptr<DalvLib::Sdk::DecoderParameters>> mApplied;
    std::vector<DalvLib::Sdk::LookDescriptor> mLooksSet;
    int mLookClears = 0;
    int mValidateCalls = 0;
    QString mClipName;
};

} // namespace BoundaryTesting
