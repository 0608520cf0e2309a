/*
 * Describes a compute device as a value made of platform, name and index, along with a native
 * handle and a ready display name. Equality and hash use the first three only, so devices that
 * differ just in their handle count as the same.
 */
#include "Presentation/Viewer/GpuDevice.h"

#include <QHashFunctions>

#include <utility>

namespace {

QString displayNameOf(GpuEnums::Platform platform, const QString& name, int index)
{
    // These two have a single shared instance below, so a number would tell nothing. Others get
    // one: name "GPU" with index 1 reads "GPU 1".
    if (platform == GpuEnums::Platform::CPU || platform == GpuEnums::Platform::METAL)
        return name;
    return name + QLatin1Char(' ') + QString::number(index);
}

} // namespace

GpuDevice::GpuDevice() : GpuDevice(GpuEnums::Platform::NONE, QStringLiteral("No Device"), 0, nullptr) {}

GpuDevice::GpuDevice(GpuEnums::Platform platform, QString name, int index, void* nativeHandle)
    : mPlatform(platform)
    , mName(std::move(name))
    , mIndex(index)
    , mNativeHandle(nativeHandle)
    , mDisplayName(displayNameOf(platform, mName, index))
{
}

bool GpuDevice::operator==(const GpuDevice& other) const
{
    return mName == other.mName && mIndex == other.mIndex && mPlatform == other.mPlatform;
}

const GpuDevice& GpuDevice::noDevice()
{
    static const GpuDevice device;
    return device;
}

const GpuDevice& GpuDevice::cpu()
{
    static const GpuDevice device(GpuEnums::Platform::CPU, QStringLiteral("CPU"), 0, nullptr);
    return device;
}

const GpuDevice& GpuDevice::metal()
{
    static const GpuDevice device(GpuEnums::Platform::METAL, QStringLiteral("METAL"), 0, nullptr);
    return device;
}

std::size_t qHash(const GpuDevice& device, std::size_t seed) noexcept
{
    // Has to cover no field that operator== leaves out, or equal devices could hash differently.
    return qHashMulti(seed, device.name(), device.index(), static_cast<int>(device.platform()));
}
