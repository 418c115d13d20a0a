/*
 * Assembles the support screens' environment from the application's services; the desk settings
 * supply the base address from which all support addresses are derived.
 */
#include "ContactSupportEnvironment.h"

#include "FileDialogPanel.h"
#include "QuorvelServices.h"
#include "SupportDeskSettings.h"

ContactSupportEnvironment ContactSupportEnvironment::from(const QuorvelServices& services) {
    ContactSupportEnvironment environment;
    const Bundle& bundle = services.applicationMainBundle();
    const SupportDeskSettings desk = SupportDeskSettings::fromDefaults(services.userDefaults(), bundle);
    environment.addresses = SupportAddresses::from(bundle, desk.baseURL);
    environment.b2Settings = B2Settings::fromDefaults(services.userDefaults());
    // Held by address only, so the services object has to outlive every screen using this
    // environment.
    environment.profilerEnvironment.services = &services;
    environment.filePanel = std::make_shared<FileDialogPanel>();
    return environment;
}
