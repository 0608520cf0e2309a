#include "Core/EmbeddedResources.h"

#include <QtGlobal>

// The rcc output of app/resources, named "dalv"; the macros must be used outside any namespace.
void registerEmbeddedResources()
{
    Q_INIT_RESOURCE(dalv);
}

void unregisterEmbeddedResources()
{
    Q_CLEANUP_RESOURCE(dalv);
}
