// list_presets FOLDER [UNIQUE_ID]: lists the presets folder through the library, as the program
// does on every reload; prints the count, or the name of the preset with UNIQUE_ID.
#include "QRVStreamingPresetController.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: list_presets FOLDER [UNIQUE_ID]\n");
        return 2;
    }
    QRVStreamingPresetController controller(argv[1]);
    if (argc > 2) {
        auto preset = controller.presetWithUniqueID(argv[2]);
        std::printf("%s\n", preset ? preset->name().c_str() : "");
        return 0;
    }
    std::printf("%zu\n", controller.presets().size());
    return 0;
}
