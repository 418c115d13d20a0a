#include "TwitchPresetViewController.h"

#include "QRVStreamingPreset.h"
#include "Url.h"
#include "ui_TwitchPresetViewController.h"

// The ingest that Twitch names as its default, over TLS, so that the stream key does not cross
// the network in clear.
const char* const TwitchIngestURL = "rtmps://ingest.global-contribute.live-video.net:443/app";

TwitchPresetViewController::TwitchPresetViewController(QWidget* parent)
    : PlatformPresetViewController(parent) {}

void TwitchPresetViewController::loadDestinationView(QWidget* container) {
    auto* view = new QWidget(container);
    Ui::TwitchPresetView ui;
    ui.setupUi(view);
    loadPlatformView(container, view);
}

void TwitchPresetViewController::viewDidLoad() {
    PlatformPresetViewController::viewDidLoad();
    // A preset shown here publishes to Twitch, whatever address an earlier tile left in it.
    if (preset()) {
        preset()->setUrl(qrv::Url::parse(TwitchIngestURL));
    }
}

void TwitchPresetViewController::setDefaultValues() {
    if (preset()) {
        preset()->setUrl(qrv::Url::parse(TwitchIngestURL));
        preset()->setDestination("twitch");
    }
    PresetViewController::setDefaultValues();
}
