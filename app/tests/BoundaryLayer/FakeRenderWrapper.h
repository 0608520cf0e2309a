#pragma once

#include "Presentation/Viewer/GpuDevice.h"
#include "Presentation/Viewer/IRenderWrapperAdapter.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace BoundaryTesting {

// A render wrapper that records what reaches it. The answer of render is a hook (true by default), and
// anyThread says whether it renders on any thread;
// currentRenderer fails as the real wrapper does for a platform without a renderer.
class FakeRenderWrapper : public IRenderWrapperAdapter {
public:
    struct Draw {
        std::uint64_t frameNo = 0;
        std::shared_ptr<DalvLib::IMemBlock> image;
        bool onMainThread = false;
    };

    std::function<bool(const Draw&)> answer = [](const Draw&) { return true; };
    // Set before the first push: the sink then calls render on its output thread.
    bool anyThread = false;
    // What drawingUnavailable answers.
    std::atomic<bool> unavailable{false};

    bool render(std::shared_ptr<DalvLib::IMemBlock>& image, const DalvLib::DynamicMetadata& dm,
        const DalvLib::StaticMetadata&) override
    {
        Draw draw{dm.frameNo, image, QThread::currentThread() == QCoreApplication::instance()->thread()};
        {
            std::lock_guard lock(mMutex);
            mDraws.push_back(draw);
        }
        return answer(draw);
    }
    bool rendersOnAnyThread() const override { return anyThread; }
    bool drawingUnavailable() const override { return unavailable.load(); }
    void setGpuDevice(const GpuDevice& device) override
    {
        std::lock_guard lock(mMutex);
        mDevices.push_back(device);
        if (onSetGpuDevice)
            onSetGpuDevice(device);
    }
    UlvoVulkanLib::Renderer::VulkanRendererBase& currentRenderer() override
    {
        if (renderer == nullptr)
            throw std::runtime_error("error");
        return *renderer;
    }

    std::vector<Draw> draws() const
    {
        std::lock_guard lock(mMutex);
        return mDraws;
    }
    std::vector<GpuDevice> devices() const
    {
        std::lock_guard lock(mMutex);
        return mDevices;
    }

    std::function<void(const GpuDevice&)> onSetGpuDevice;
    UlvoVulkanLib::Renderer::VulkanRendererBase* renderer = nullptr;

private:
    mutable std::mutex mMutex;
    std::vector<Draw> mDraws;
    std::vector<GpuDevice> mDevices;
};

} // namespace BoundaryTesting
