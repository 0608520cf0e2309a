/*
 * Deletes a bundle's objects through the event loop, so slots still running on them can finish,
 * and nulls the pointers, so releasing twice is harmless.
 */
#include "Managers/ClipBundle.h"

#include "Core/Clip/IClipInfo.h"
#include "Presentation/ClipSettings/ClipSettingsConstraints.h"
#include "Presentation/ClipSettings/ClipSettingsModel.h"

#include <QUndoStack>

namespace {

template <typename T> void releaseLater(T*& object)
{
    if (object != nullptr)
        object->deleteLater();
    object = nullptr;
}

} // namespace

void ClipBundle::release()
{
    releaseLater(clipInfo);
    releaseLater(model);
    releaseLater(constraints);
    releaseLater(undoStack);
}
