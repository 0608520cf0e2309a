// The software Metal layer: devices, buffers, queues, command buffers, libraries and compute
// pipelines, all in host memory and on host threads.
#pragma once

#include "Metal/Buffer.h"
#include "Metal/CommandQueue.h"
#include "Metal/Device.h"
#include "Metal/Kernel.h"
#include "Metal/Library.h"
#include "Metal/Object.h"
#include "Metal/Types.h"
