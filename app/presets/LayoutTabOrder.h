#pragma once

class QWidget;

// Sets the Tab order of a window's controls to the order its layouts show them: top to bottom,
// and left to right within a row. Controls added later (an editor swapped in) call it again.
void orderTabStopsAsLaidOut(QWidget* window);
