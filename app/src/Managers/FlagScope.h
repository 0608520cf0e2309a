#pragma once

// Sets a flag for the life of the scope and puts the previous value back.
class FlagScope {
public:
    explicit FlagScope(bool& flag) : mFlag(flag), mPrevious(flag) { mFlag = true; }
    ~FlagScope() { mFlag = mPrevious; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& mFlag;
    bool mPrevious;
};
