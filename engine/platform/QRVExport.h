#pragma once

// The library is built with hidden visibility; only what carries QRV_EXPORT is its interface.
#if defined(QRV_BUILDING_ENGINE)
#define QRV_EXPORT __attribute__((visibility("default")))
#else
#define QRV_EXPORT
#endif
