#include "DalvLib/IAsyncErrorHandler.h"

namespace DalvLib {

IAsyncErrorHandler::~IAsyncErrorHandler() = default;

} // namespace DalvLib
