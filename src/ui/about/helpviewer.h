#pragma once
// The help viewer: a window of its own, apart from the main window, that
// shows an HTML help document. Asked again, the open viewer goes back to the
// document's contents page. A document that cannot be shown is reported
// inside the viewer itself, never by a message box.
#include <QWidget>

class HelpBrowser;
class QPushButton;
class QTextBrowser;

class THelpViewer : public QWidget
{
    Q_OBJECT
public:
    // Shows the contents page (the top) of file in the viewer, creating the
    // viewer when none is open, and brings it to the front. Returns it.
    static THelpViewer *ShowContents(const QString &file);
    // Shows the section of the shown document whose id is anchor (a fresh
    // load first, as ShowContents does); the top when there is none.
    static THelpViewer *ShowSection(const QString &file, const QString &anchor);
    // The open viewer, or nullptr.
    static THelpViewer *Current();

    // The document last asked for, and whether it could be shown.
    QString File() const { return m_file; }
    bool DocumentShown() const { return m_shown; }

    QTextBrowser *Browser = nullptr;
    QPushButton *BtnContents = nullptr;
    QPushButton *BtnBack = nullptr;
    QPushButton *BtnForward = nullptr;
    QPushButton *BtnClose = nullptr;

protected:
    // Escape closes the viewer.
    void keyPressEvent(QKeyEvent *event) override;

private:
    explicit THelpViewer(QWidget *parent = nullptr);
    void open(const QString &file);
    void showProblem(const QString &title, const QString &text);

    HelpBrowser *m_browser = nullptr;
    QString m_file;
    bool m_shown = false;
};
