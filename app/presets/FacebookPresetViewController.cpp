#include "FacebookPresetViewController.h"

#include "ui_FacebookPresetViewController.h"

const char* const FacebookIngestURL = "rtmps://live-api-s.facebook.com:443/rtmp/";

FacebookPresetViewController::FacebookPresetViewController(QWidget* parent)
    : PlatformPresetViewController(parent) {}

void FacebookPresetViewController::loadDestinationView(QWidget* container) {
    auto* view = new QWidget(container);
    Ui::FacebookPresetView ui;
    ui.setupUi(view);
    loadPlatformView(container, view);
}

void FacebookPresetViewController::setDefaultValues() {
    setPlatformDefaults(FacebookIngestURL, "facebook");
    PresetViewController::setDefaultValues();
}
