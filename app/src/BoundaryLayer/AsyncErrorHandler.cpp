/*
 * Both error callbacks end in tell, which logs the message and then calls the listener under
 * mListenerMutex.
 */
#include "BoundaryLayer/AsyncErrorHandler.h"

#include <QDebug>
#include <QString>

#include <utility>

namespace DalvQt {

AsyncErrorHandler::~AsyncErrorHandler() = default;

void AsyncErrorHandler::onError(const DalvLib::Result& error)
{
    tell(error, nullptr);
}

void AsyncErrorHandler::onClipError(const DalvLib::Result& error, const DalvLib::Input::IClipSource& source)
{
    tell(error, &source);
}

void AsyncErrorHandler::tell(const DalvLib::Result& error, const DalvLib::Input::IClipSource* source)
{
    qDebug().noquote() << QStringLiteral("Render Error: ") + QString::fromUtf8(error.message());
    const std::lock_guard lock(mListenerMutex);
    if (mListener)
        mListener(error, source);
}

void AsyncErrorHandler::setListener(Listener listener)
{
    // Waits for a listener that is still running. A listener must therefore not call setListener
    // itself, as the mutex is not recursive.
    const std::lock_guard lock(mListenerMutex);
    mListener = std::move(listener);
}

} // namespace DalvQt
