#pragma once

#include "PlatformPresetViewController.h"

// The primary ingest address of YouTube presets.
extern const char* const YoutubeIngestURL;

// The YouTube editor; its preset always carries the YouTube ingest URL.
class YoutubePresetViewController : public PlatformPresetViewController {
    Q_OBJECT
public:
    explicit YoutubePresetViewController(QWidget* parent = nullptr);
    void setDefaultValues() override;
    // Selects the backup server's item while the preset asks for the backup server.
    void selectServerItemFromPreset();

protected:
    void loadDestinationView(QWidget* container) override;
    void viewDidLoad() override;
};
