#pragma once
// Application-wide set-up shared by the program and its tests: title,
// Qt's French standard texts, font substitutes for the design's faces, icon.
class QApplication;

void SetupApplication(QApplication &app);
