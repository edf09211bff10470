#pragma once
// Application-wide set-up shared by the program and its tests: title,
// Qt's French standard texts, font substitutes for the design's faces, icon,
// and the keys every window shares (Enter on a focused button, F1 for help).
class QApplication;

void SetupApplication(QApplication &app);
