#pragma once

#include <QString>

#include <functional>

// The name of a recovered clip: "<base>_recovered.mxf" in the folder, or "<base>_recovered_2.mxf",
// "_3", ... when a name is taken: something stands under it on disk, or `taken` says a running job or
// an open clip uses it. Empty when no name up to kMaxSuffix is free. Any thread (`taken` permitting).
namespace RecoveryOutputName {

inline constexpr int kMaxSuffix = 9999;

QString choose(const QString& folder, const QString& baseName, const std::function<bool(const QString&)>& taken);

} // namespace RecoveryOutputName
