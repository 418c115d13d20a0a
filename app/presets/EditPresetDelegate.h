#pragma once

#include <memory>

class QRVStreamingPreset;

// Told by the preset editor sheet how a showing ended. The presets list implements it.
class EditPresetDelegate {
public:
    virtual ~EditPresetDelegate() = default;
    // The user applied this preset: the working copy the editors changed.
    virtual void didApplyPreset(std::shared_ptr<QRVStreamingPreset> preset) = 0;
    virtual void didCancelPresetEditing() = 0;
};
