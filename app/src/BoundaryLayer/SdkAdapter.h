#pragma once

#include "BoundaryLayer/IRenderFrontEnd.h"
#include "BoundaryLayer/ISdkAdapter.h"
#include "BoundaryLayer/LibraryErrorTranslation.h"

#include <QObject>

#include <atomic>
#include <mutex>
#include <optional>
#include <string_view>

namespace DalvQt {

// ISdkAdapter over the clip library's render front end: every library failure translated into a
// DalvQtErrorValue with the operation's code and hint (written to the debug log), the clip name, the
// configured flag and the last accepted decoder parameters. A failed setClipSource,
// currentDecoderParameters or validateLookDescriptorOrReset resets the adapter.
// Threads: GUI and the settings worker. mMutex guards the last parameters and is taken before the front
// end's configuration lock, never after. The clip name has a lock of its own, held for no call, so the GUI
// thread reads it while the worker applies parameters.
class SdkAdapter : public QObject, public ISdkAdapter {
    Q_OBJECT

public:
    // Over the clip library's render front end, whose render threads start here.
    explicit SdkAdapter(QObject* parent = nullptr);
    // Over the given front end.
    explicit SdkAdapter(std::unique_ptr<IRenderFrontEnd> renderer, QObject* parent = nullptr);
    // Flushes and waits for the front end before it goes.
    ~SdkAdapter() override;

    void setClipSource(std::shared_ptr<DalvLib::Input::IClipSource> source) override;
    std::unique_ptr<DalvLib::Sdk::DecoderParameters> currentDecoderParameters() override;
    bool validateDecoderParameters(DalvLib::Sdk::DecoderParameters& candidate,
                                   DalvLib::Sdk::DecoderConstraints& constraints) override;
    QString clipName() override;
    void setDecoderParameters(const DalvLib::Sdk::DecoderParameters& parameters) override;
    std::unique_ptr<DalvLib::Sdk::DecoderParameters> lastDecoderParameters() override;
    void reset() override;
    bool isConfigured() override;
    bool isChainComplete() override;
    void setLookDescriptor(const DalvLib::Sdk::LookDescriptor& look) override;
    bool validateLookDescriptor(const DalvLib::Sdk::LookDescriptor& look) override;
    void clearLookDescriptor() override;
    std::optional<DalvLib::Sdk::LookDescriptor> lookDescriptor() override;
    void staticMetadata(DalvLib::StaticMetadata& out) override;
    void lastImageMetadata(DalvLib::StaticMetadata& out) override;
    DalvLib::Sdk::LookDescriptor inputMetadata() override;
    std::optional<DalvLib::Sdk::LookDescriptor> loadLookFile(const QString& path) override;
    bool validateLookDescriptorOrReset(const DalvLib::Sdk::LookDescriptor& look,
                                       DalvLib::Sdk::LookConstraints& constraints) override;
    void logChainState() override;
    void setAsyncErrorHandler(std::shared_ptr<DalvLib::IAsyncErrorHandler> handler) override;
    void selectGpuDevice(std::uint8_t platform, int deviceIndex, void* nativeDevice) override;
    void setTargetSink(std::shared_ptr<DalvLib::Output::IClipSink> sink,
                       std::shared_ptr<DalvLib::IMemAllocator> allocator) override;
    void render(std::uint64_t startFrame, std::uint64_t frameCount, std::int64_t stepSize,
                std::uint64_t request = 0) override;
    void stopRendering() override;
    void waitForRendering() override;
    std::shared_ptr<DalvLib::Sdk::LogSignalTap> logSignalTap() const override;

private:
    // What a failing operation does after the library error was translated: log it again with this hint
    // (empty: no hint) and throw that, after a reset when asked.
    struct SecondStage {
        std::string_view hint;
        bool reset = false;
    };

    template <typename Call>
    decltype(auto) translated(const LibraryCodeMap& codes, std::optional<SecondStage> second, Call&& call);

    std::unique_ptr<IRenderFrontEnd> mRenderer;
    QString mClipName; // guarded by mClipNameMutex
    std::atomic<bool> mConfigured{false};
    std::mutex mMutex;
    std::mutex mClipNameMutex;
};

} // namespace DalvQt
