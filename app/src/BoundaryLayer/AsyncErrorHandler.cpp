#include "BoundaryLayer/AsyncErrorHandler.h"

#include <QDebug>
#include <QString>

namespace DalvQt {

AsyncErrorHandler::~AsyncErrorHandler() = default;

void AsyncErrorHandler::onError(const DalvLib::Result& error)
{
    qDebug().noquote() << QStringLiteral("Render Error: ") + QString::fromUtf8(error.message());
}

} // namespace DalvQt
