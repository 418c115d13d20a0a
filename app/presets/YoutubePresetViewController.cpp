#include "YoutubePresetViewController.h"

#include "QRVStreamingPreset.h"
#include "Url.h"
#include "ui_YoutubePresetViewController.h"

#include <QComboBox>

const char* const YoutubeIngestURL = "rtmp://a.rtmp.youtube.com/live2";

YoutubePresetViewController::YoutubePresetViewController(QWidget* parent)
    : PlatformPresetViewController(parent) {}

void YoutubePresetViewController::loadDestinationView(QWidget* container) {
    auto* view = new QWidget(container);
    Ui::YoutubePresetView ui;
    ui.setupUi(view);
    loadPlatformView(container, view);
}

void YoutubePresetViewController::viewDidLoad() {
    PlatformPresetViewController::viewDidLoad();
    selectServerItemFromPreset();
    if (preset()) {
        preset()->setUrl(qrv::Url::parse(YoutubeIngestURL));
    }
}

void YoutubePresetViewController::setDefaultValues() {
    setPlatformDefaults(YoutubeIngestURL, "youtube");
    selectServerItemFromPreset();
    PresetViewController::setDefaultValues();
}

void YoutubePresetViewController::selectServerItemFromPreset() {
    if (!preset() || !preset()->useBackupServer()) {
        return;
    }
    const int index = serverPopUpButton()->findData(1);
    if (index >= 0) {
        serverPopUpButton()->setCurrentIndex(index);
    }
}
