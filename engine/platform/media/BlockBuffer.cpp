#include "BlockBuffer.h"

#include "CMStatus.h"

#include <cstring>

namespace qrv {

std::shared_ptr<BlockBuffer> BlockBuffer::create(Bytes bytes) {
    const size_t n = bytes.size();
    return std::shared_ptr<BlockBuffer>(new BlockBuffer(std::make_shared<Bytes>(std::move(bytes)), 0, n));
}

std::shared_ptr<BlockBuffer> BlockBuffer::create(const uint8_t* data, size_t size) {
    return create(size == 0 ? Bytes{} : Bytes(data, data + size));
}

int32_t BlockBuffer::createWithReference(const std::shared_ptr<BlockBuffer>& parent, size_t offset,
                                         size_t length, std::shared_ptr<BlockBuffer>* out) {
    if (!parent || !out) {
        return cmstatus::requiredParameterMissing;
    }
    if (offset > parent->length_ || length > parent->length_ - offset) {
        return cmstatus::blockBufferBadOffset;
    }
    *out = std::shared_ptr<BlockBuffer>(new BlockBuffer(parent->storage_, parent->offset_ + offset, length));
    return cmstatus::noErr;
}

const uint8_t* BlockBuffer::data() const {
    return storage_->data() + offset_;
}

uint8_t* BlockBuffer::mutableData() {
    return storage_->data() + offset_;
}

int32_t BlockBuffer::copyDataBytes(size_t offset, size_t length, uint8_t* dest) const {
    if (offset > length_ || length > length_ - offset) {
        return cmstatus::blockBufferBadOffset;
    }
    if (length > 0) {
        std::memcpy(dest, data() + offset, length);
    }
    return cmstatus::noErr;
}

Bytes BlockBuffer::bytes() const {
    return Bytes(data(), data() + length_);
}

} // namespace qrv
