#pragma once

#include <QVariantMap>

namespace wizard {

// What the wizard's collector reports to its window, on the main thread. Every call but
// applicationInfo is optional: the empty defaults stand for a delegate that does not respond.
class ProfilerDelegate_Protocol {
public:
    virtual ~ProfilerDelegate_Protocol() = default;
    virtual void systemProfileRetrieved() {}
    // The archiver's exit status: 0 when the archive is whole.
    virtual void supportFolderZipped(int exitStatus) { (void)exitStatus; }
    virtual void ticketListingRetrieved() {}
    virtual void deviceModelNameRetrieved() {}
    virtual void logsCollected() {}
    virtual void retrieveLogsFailed() {}
    virtual void largeFolderZipped(int exitStatus) { (void)exitStatus; }
    // "bundleName" and "bundleVersion" are read when the collector is made, "macOSVersionString"
    // when the system profile arrives.
    virtual QVariantMap applicationInfo() = 0;
};

} // namespace wizard
