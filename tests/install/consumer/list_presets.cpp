// Prints the name of every preset in the user's presets folder, one a line.
#include <QRVStreamingEngine/QRVStreamingPreset.h>
#include <QRVStreamingEngine/QRVStreamingPresetController.h>

#include <iostream>

int main() {
    for (const auto& preset : QRVStreamingPresetController::sharedController()->presets()) {
        std::cout << preset->name() << '\n';
    }
}
