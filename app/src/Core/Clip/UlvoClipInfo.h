#pragma once

#include "Core/Clip/IClipInfo.h"

// A clip of the maker's own codecs: ULVORAW, ULVORAW Vrx and UlvoCore.
class UlvoClipInfo : public IClipInfo {
    Q_OBJECT

public:
    UlvoClipInfo(const ClipDescription& description, QObject* parent = nullptr);
    ~UlvoClipInfo() override;

    bool isFrameSequence() const override;
    bool codecFlagA() const override;
    bool isProRes() const override;
    bool codecFlagB() const override;
    bool hasClipSettings() const override;
    bool canChangeTonra() const override;
    bool hasTonra() const override;
};
