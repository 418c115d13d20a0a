#pragma once

#include "QuorvelServices.h"

#include <QApplication>

#include <memory>

// The one application object of the process. Construction only sets Qt up and stores the
// services; `init()` is the second phase (defaults, this launch's version) and
// `finishLaunching()` the last step before the event loop (notification categories, then
// the new-version check). Subclasses extend both phases by overriding and calling the base.
class QuorvelApplication : public QApplication {
    Q_OBJECT
public:
    QuorvelApplication(int& argc, char** argv, std::unique_ptr<QuorvelServices> services);
    ~QuorvelApplication() override;

    // The running application object, or nullptr when the process has another one.
    static QuorvelApplication* instance();

    virtual void init();
    virtual void finishLaunching();

    QuorvelServices& services() const { return *services_; }

private:
    std::unique_ptr<QuorvelServices> services_;
};

class PresetsArrayController;

// The product's application object: SendaroServices on the program's bundle and defaults.
class SendaroApplication : public QuorvelApplication {
    Q_OBJECT
public:
    SendaroApplication(int& argc, char** argv);
    ~SendaroApplication() override;

    static SendaroApplication* instance();
    SendaroServices& sendaroServices() const;

    // Set by the presets list; read from any thread.
    std::shared_ptr<PresetsArrayController> presetsController() const {
        return std::atomic_load(&presetsController_);
    }
    void setPresetsController(std::shared_ptr<PresetsArrayController> controller) {
        std::atomic_store(&presetsController_, std::move(controller));
    }

private:
    std::shared_ptr<PresetsArrayController> presetsController_;
};
