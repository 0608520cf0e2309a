#include "Presentation/Playback/PlayerEnums.h"

#include <QMetaEnum>

QString PlayerEnums::toString(PlayerState state)
{
    const char* key = QMetaEnum::fromType<PlayerState>().valueToKey(state);
    return key != nullptr ? QString::fromLatin1(key) : QStringLiteral("UNKNOWN");
}
