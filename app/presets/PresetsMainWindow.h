#pragma once

#include <QMainWindow>

#include <memory>

class PresetsViewController;

// The main window with the presets list as its content. The program's start-up builds its
// window here; the end-to-end check builds the very same one.
std::unique_ptr<QMainWindow> makeMainWindow();

// The presets list a window made by makeMainWindow() shows.
PresetsViewController* presetsViewControllerOf(QMainWindow* window);
