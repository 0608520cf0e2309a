#pragma once

#include "UlvoImageSdk/Core.h"
#include "UlvoImageSdk/Lifetime.h"
#include "UlvoImageSdk/Metadata.h"
#include "UlvoImageSdk/Names.h"
#include "UlvoImageSdk/Reflect.h"
#include "UlvoImageSdk/Types.h"
