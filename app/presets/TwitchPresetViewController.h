#pragma once

#include "PlatformPresetViewController.h"

// The ingest address of Twitch presets.
extern const char* const TwitchIngestURL;

// The Twitch editor: the stream key, checked while it is typed; its preset always carries the
// Twitch ingest URL.
class TwitchPresetViewController : public PlatformPresetViewController {
    Q_OBJECT
public:
    explicit TwitchPresetViewController(QWidget* parent = nullptr);
    void setDefaultValues() override;

protected:
    void loadDestinationView(QWidget* container) override;
    void viewDidLoad() override;
};
