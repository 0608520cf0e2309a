// The software Metal layer: devices, buffers, queues, command buffers, libraries and compute
// pipelines, all in host memory and on host threads.
#pragma once

#include "Metal/BlitCommandEncoder.h"
#include "Metal/Buffer.h"
#include "Metal/CommandBuffer.h"
#include "Metal/CommandQueue.h"
#include "Metal/ComputeCommandEncoder.h"
#include "Metal/ComputePipelineDescriptor.h"
#include "Metal/ComputePipelineState.h"
#include "Metal/Device.h"
#include "Metal/Event.h"
#include "Metal/Function.h"
#include "Metal/FunctionConstantValues.h"
#include "Metal/Kernel.h"
#include "Metal/Library.h"
#include "Metal/Object.h"
#include "Metal/Types.h"
