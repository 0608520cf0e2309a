/*
 * Defines the interface's destructor out of line; it also releases mLastDecoderParameters.
 */
#include "BoundaryLayer/ISdkAdapter.h"

namespace DalvQt {

ISdkAdapter::~ISdkAdapter() = default;

} // namespace DalvQt
