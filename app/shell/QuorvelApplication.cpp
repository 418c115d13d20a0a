/*
 * Ties each application object to the services it owns and forwards the launch phases to them.
 * init reaches the services' init, and finishLaunching registers notification categories before
 * starting the version check, in that order.
 */
#include "QuorvelApplication.h"

#include "UserDefaults.h"

QuorvelApplication::QuorvelApplication(int& argc, char** argv, std::unique_ptr<QuorvelServices> services)
    : QApplication(argc, argv), services_(std::move(services)) {}

QuorvelApplication::~QuorvelApplication() = default;

QuorvelApplication* QuorvelApplication::instance() {
    // qobject_cast answers nullptr before any application object exists or when the running one is
    // of another class.
    return qobject_cast<QuorvelApplication*>(QCoreApplication::instance());
}

void QuorvelApplication::init() {
    services_->init();
}

void QuorvelApplication::finishLaunching() {
    services_->registerNotificationCategories();
    services_->checkForLatestVersion();
}

SendaroApplication::SendaroApplication(int& argc, char** argv)
    : QuorvelApplication(
          argc, argv,
          std::make_unique<SendaroServices>(Bundle::mainBundle(), UserDefaults::standardUserDefaults())) {}

SendaroApplication::~SendaroApplication() = default;

SendaroApplication* SendaroApplication::instance() {
    return qobject_cast<SendaroApplication*>(QCoreApplication::instance());
}

SendaroServices& SendaroApplication::sendaroServices() const {
    // The static_cast holds because the constructor above always hands the base an object of this
    // type.
    return static_cast<SendaroServices&>(services());
}
