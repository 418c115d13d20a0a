#include "PresetsMainWindow.h"
#include "QuorvelApplication.h"

int main(int argc, char* argv[]) {
    SendaroApplication app(argc, argv);
    app.init();
    const auto window = makeMainWindow();
    window->show();
    return app.exec();
}
