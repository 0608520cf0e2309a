#include "Presentation/FileSystem/IClipRowInfoProvider.h"
