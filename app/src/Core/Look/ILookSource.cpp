/*
 * Registers the shared look pointer as a Qt metatype, which queued signal arguments need.
 */
#include "Core/Look/ILookSource.h"

namespace DalvQt::Look {

ILookSource::ILookSource(QObject* parent)
    : QObject(parent)
{
    qRegisterMetaType<std::shared_ptr<const DalvLib::Sdk::LookDescriptor>>();
}

ILookSource::~ILookSource() = default;

} // namespace DalvQt::Look
