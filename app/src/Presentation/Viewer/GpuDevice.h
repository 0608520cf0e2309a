#pragma once

#include "Utils/GpuEnums.h"

#include <QMetaType>
#include <QString>

#include <cstddef>

// A processing device of the render chain as the viewer offers it: platform, name, index within the
// platform and the platform's native device object (null for the CPU and the built-in Metal device).
// Devices are equal when name, index and platform are; the handle and the display name are not compared.
class GpuDevice {
public:
    // The no-device value.
    GpuDevice();
    GpuDevice(GpuEnums::Platform platform, QString name, int index, void* nativeHandle);

    GpuEnums::Platform platform() const { return mPlatform; }
    const QString& name() const { return mName; }
    int index() const { return mIndex; }
    void* nativeHandle() const { return mNativeHandle; }
    // The name alone for CPU and METAL, else the name, a blank and the index.
    const QString& displayName() const { return mDisplayName; }

    bool operator==(const GpuDevice& other) const;
    bool operator!=(const GpuDevice& other) const { return !(*this == other); }

    // The three devices that exist for the whole run: "No Device" (NONE), "CPU" and "METAL".
    static const GpuDevice& noDevice();
    static const GpuDevice& cpu();
    static const GpuDevice& metal();

private:
    GpuEnums::Platform mPlatform;
    QString mName;
    int mIndex;
    void* mNativeHandle;
    QString mDisplayName;
};

std::size_t qHash(const GpuDevice& device, std::size_t seed = 0) noexcept;

Q_DECLARE_METATYPE(GpuDevice)
