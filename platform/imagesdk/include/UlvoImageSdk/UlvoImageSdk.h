#pragma once

#include "UlvoImageSdk/Core.h"
#include "UlvoImageSdk/Lifetime.h"
#include "UlvoImageSdk/Look.h"
#include "UlvoImageSdk/Metadata.h"
#include "UlvoImageSdk/Names.h"
#include "UlvoImageSdk/Platform.h"
#include "UlvoImageSdk/Reflect.h"
#include "UlvoImageSdk/Threading.h"
#include "UlvoImageSdk/Transform.h"
#include "UlvoImageSdk/Types.h"
