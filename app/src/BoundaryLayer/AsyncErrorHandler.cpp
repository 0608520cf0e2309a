#include "BoundaryLayer/AsyncErrorHandler.h"

#include <QDebug>
#include <QString>

#include <utility>

namespace DalvQt {

AsyncErrorHandler::~AsyncErrorHandler() = default;

void AsyncErrorHandler::onError(const DalvLib::Result& error)
{
    qDebug().noquote() << QStringLiteral("Render Error: ") + QString::fromUtf8(error.message());
    const std::lock_guard lock(mListenerMutex);
    if (mListener)
        mListener(error);
}

void AsyncErrorHandler::setListener(Listener listener)
{
    const std::lock_guard lock(mListenerMutex);
    mListener = std::move(listener);
}

} // namespace DalvQt
