#pragma once

#include <QString>

#include <functional>

// The name of a recovered clip: "<base>_recovered.mxf" in the folder, or "<base>_recovered_2.mxf",
// "_3", ... when a name is taken: something stands under it on disk, or `taken` says a running job or
// an open clip uses it. Empty when no name up to kMaxSuffix is free. Any thread (`taken` permitting).
namespace RecoveryOutputName {

inline constexpr int kMaxSuffix = 9999;

QString choose(const QString& folder, const QString& baseName, const std::function<bool(const QString&)>& taken);

// Where the frames of an aborted recovery of outputPath are kept: "<name>_partial.<suffix>" beside it, or
// "<name>_partial_<n>.<suffix>" for n from 2 when that name is taken.
QString partialPath(const QString& outputPath, int n = 1);
// The first partialPath of outputPath under which nothing stands on disk; empty when none up to kMaxSuffix.
QString freePartialPath(const QString& outputPath);
// Whether a file name is such a name ("A001_recovered_partial.mxf", case ignored).
bool isPartialName(const QString& fileName);

} // namespace RecoveryOutputName
