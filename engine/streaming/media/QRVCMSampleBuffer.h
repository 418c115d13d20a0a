/*
 * Wraps a shared sample buffer in an object of its own so it can be stored as an attachment value;
 * both the constructor and the factory move the passed pointer in.
 */
#pragma once

#include "QRVExport.h"
#include "SampleBuffer.h"

#include <memory>

// Lets a sample buffer travel as a value of an attachment dictionary.
class QRV_EXPORT QRVCMSampleBuffer {
public:
    explicit QRVCMSampleBuffer(std::shared_ptr<qrv::SampleBuffer> sampleBuffer)
        : sampleBuffer_(std::move(sampleBuffer)) {}

    static std::shared_ptr<QRVCMSampleBuffer>
    sampleBufferWithSampleBuffer(std::shared_ptr<qrv::SampleBuffer> buffer) {
        return std::make_shared<QRVCMSampleBuffer>(std::move(buffer));
    }

    const std::shared_ptr<qrv::SampleBuffer>& sampleBuffer() const { return sampleBuffer_; }

private:
    std::shared_ptr<qrv::SampleBuffer> sampleBuffer_;
};
