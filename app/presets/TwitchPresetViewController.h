#pragma once

#include "PresetViewController.h"

// The Twitch editor: the destination only. Its presets cannot be applied (the base's answer).
class TwitchPresetViewController : public PresetViewController {
    Q_OBJECT
public:
    explicit TwitchPresetViewController(QWidget* parent = nullptr);
    void setDefaultValues() override;

protected:
    void loadDestinationView(QWidget* container) override;
};
