#pragma once

#include "DalvAnalysis/Image.h"
#include "DalvAnalysis/LumaWeights.h"

#include "VectorStatistics.h"

namespace DalvAnalysis {

// The codes of the pixels of rows (inside a view that passed checkImage) into sums, as FrameCounter::statistics
// sums them; vector only where avx2Present().
void sumRowsOf(const ImageView& image, const Area& rows, const LumaWeights& weights, bool vector, CodeSums& sums);

} // namespace DalvAnalysis
