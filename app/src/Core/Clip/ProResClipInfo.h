#pragma once

#include "Core/Clip/IClipInfo.h"

// A ProRes clip: no clip settings, a fixed Tonra encoding.
class ProResClipInfo : public IClipInfo {
    Q_OBJECT

public:
    ProResClipInfo(const ClipDescription& description, QObject* parent = nullptr);
    ~ProResClipInfo() override;

    bool isFrameSequence() const override;
    bool codecFlagA() const override;
    bool isProRes() const override;
    bool codecFlagB() const override;
    bool hasClipSettings() const override;
    bool canChangeTonra() const override;
    bool hasTonra() const override;
};
