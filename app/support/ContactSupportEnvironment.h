#pragma once

#include "B2Settings.h"
#include "FilePanel.h"
#include "Profiler.h"
#include "SupportAddresses.h"
#include "SupportDeskCheck.h"

#include <memory>

class QuorvelServices;

// What the contact-support window's screens take from outside: the desk's and the maker's
// addresses, the cloud account, each collector's environment, the open panel and the desk
// check's time limit. The window builds it from the application's services; tests set their own.
struct ContactSupportEnvironment {
    SupportAddresses addresses;
    B2Settings b2Settings;
    Profiler::Environment profilerEnvironment;
    std::shared_ptr<FilePanel> filePanel;
    int deskCheckTimeoutMs = SupportDeskCheck::defaultTransferTimeoutMs;

    // The desk from SupportDeskSettings, the rest from the services' bundle and user defaults.
    static ContactSupportEnvironment from(const QuorvelServices& services);
};
