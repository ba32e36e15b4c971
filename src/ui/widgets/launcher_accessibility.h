#pragma once

// Teaches Qt's accessibility layer the launcher's own widgets: tabs as page tabs in a page tab
// list, cards as named groups. Safe to call more than once.
void installLauncherAccessibility();
