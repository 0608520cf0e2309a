/*
 * Passes an error tied to a clip to onError, without the clip.
 */
#include "DalvLib/IAsyncErrorHandler.h"

namespace DalvLib {

IAsyncErrorHandler::~IAsyncErrorHandler() = default;

void IAsyncErrorHandler::onClipError(const Result& error, const Input::IClipSource&)
{
    onError(error);
}

} // namespace DalvLib
