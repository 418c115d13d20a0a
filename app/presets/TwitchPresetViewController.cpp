#include "TwitchPresetViewController.h"

#include "QRVStreamingPreset.h"
#include "ui_TwitchPresetViewController.h"

#include <QLayout>

TwitchPresetViewController::TwitchPresetViewController(QWidget* parent) : PresetViewController(parent) {}

void TwitchPresetViewController::loadDestinationView(QWidget* container) {
    auto* view = new QWidget(container);
    Ui::TwitchPresetView ui;
    ui.setupUi(view);
    container->layout()->addWidget(view);
}

void TwitchPresetViewController::setDefaultValues() {
    if (preset()) {
        preset()->setDestination("twitch");
    }
    PresetViewController::setDefaultValues();
}
