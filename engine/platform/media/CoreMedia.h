#pragma once

// The media-sample layer the streaming engine works on: times, byte blocks, format
// descriptions, sample buffers with attachments, and buffer queues.
#include "BlockBuffer.h"
#include "BufferQueue.h"
#include "CMStatus.h"
#include "CMTime.h"
#include "FormatDescription.h"
#include "FourCC.h"
#include "SampleAttachments.h"
#include "SampleBuffer.h"
