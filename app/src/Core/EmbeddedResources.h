#pragma once

// The resource set compiled into the application (fonts, icons, pictures) under ":/".
// Registering it again is harmless; unregistering is for tests that stand in their own set.
void registerEmbeddedResources();
void unregisterEmbeddedResources();
