/*
 * Gives viewer tests a clip built from a plain description. The description goes to the base
 * class; one override reads it back, one returns the constructor's flag, and the others are
 * constants.
 */
#pragma once

#include "Core/Clip/IClipInfo.h"

// A clip described by hand; only the frame-sequence and Tonra answers vary.
class TestClip : public IClipInfo {
public:
    explicit TestClip(const ClipDescription& description, bool tonra = false)
        : IClipInfo(description, nullptr)
        , mTonra(tonra)
    {
    }
    bool isFrameSequence() const override { return description().frameSequence; }
    bool codecFlagA() const override { return false; }
    bool isProRes() const override { return false; }
    bool codecFlagB() const override { return false; }
    bool hasClipSettings() const override { return true; }
    bool canChangeTonra() const override { return false; }
    bool hasTonra() const override { return mTonra; }

private:
    bool mTonra;
};
