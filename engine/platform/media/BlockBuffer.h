#pragma once

#include "Bytes.h"
#include "QRVExport.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace qrv {

// A contiguous run of bytes that sample buffers refer to. Several block buffers may share one
// storage (a reference to part of another block buffer); the storage lives while any of them does.
class QRV_EXPORT BlockBuffer {
public:
    // A block buffer that owns the bytes.
    static std::shared_ptr<BlockBuffer> create(Bytes bytes);
    static std::shared_ptr<BlockBuffer> create(const uint8_t* data, size_t size);
    // A block buffer over [offset, offset + length) of another; status blockBufferBadOffset when the
    // range leaves the parent.
    static int32_t createWithReference(const std::shared_ptr<BlockBuffer>& parent, size_t offset,
                                       size_t length, std::shared_ptr<BlockBuffer>* out);

    size_t length() const { return length_; }
    bool isEmpty() const { return length_ == 0; }
    const uint8_t* data() const;
    // Writable view of the same bytes; every block buffer sharing the storage sees the change.
    uint8_t* mutableData();
    // Copies [offset, offset + length) into dest; blockBufferBadOffset when out of range.
    int32_t copyDataBytes(size_t offset, size_t length, uint8_t* dest) const;
    Bytes bytes() const;

private:
    BlockBuffer(std::shared_ptr<Bytes> storage, size_t offset, size_t length)
        : storage_(std::move(storage)), offset_(offset), length_(length) {}

    std::shared_ptr<Bytes> storage_;
    size_t offset_;
    size_t length_;
};

} // namespace qrv
