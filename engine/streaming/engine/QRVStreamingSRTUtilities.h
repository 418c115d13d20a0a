#pragma once

#include "QRVExport.h"
#include "Url.h"

// Connection modes of SRT URLs: 0 caller, 1 listener, 2 rendezvous, from the "mode" query item.
class QRV_EXPORT QRVStreamingSRTUtilities {
public:
    enum Mode { Caller = 0, Listener = 1, Rendezvous = 2 };

    static bool isSRTURL(const qrv::Url& url);
    static int SRTModeWithURL(const qrv::Url& url);
    static bool isSRTInCallerModeWithURL(const qrv::Url& url) { return SRTModeWithURL(url) == Caller; }
    static bool isSRTInListenerModeWithURL(const qrv::Url& url) { return SRTModeWithURL(url) == Listener; }
    static bool isSRTInRendezVousModeWithURL(const qrv::Url& url) {
        return SRTModeWithURL(url) == Rendezvous;
    }
};
