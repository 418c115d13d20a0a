#pragma once

#include "PlatformPresetViewController.h"

// The ingest address of Facebook presets.
extern const char* const FacebookIngestURL;

// The Facebook editor.
class FacebookPresetViewController : public PlatformPresetViewController {
    Q_OBJECT
public:
    explicit FacebookPresetViewController(QWidget* parent = nullptr);
    void setDefaultValues() override;

protected:
    void loadDestinationView(QWidget* container) override;
};
