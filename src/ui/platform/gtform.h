#pragma once
// The window-sizing layer of every window. It routes the window's own events
// to its named handlers (GTOnCreate = FormCreate and so on), keeps the layout
// proportional to the window's size from the design geometry of each child,
// and scales fonts with it, except for controls whose "Tag" property is
// IgnoreTag. Handlers run inside the error guard.
//
// The handlers are set before captureDesign(), which looks at them: a window
// with GTOnKeyDown gets key preview (an application-wide event filter, the
// only way to see a key before the control that has the focus); any other
// window is filtered alone.
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <Qt>
#include <functional>
#include <vector>

class QWidget;

class GTForm : public QObject
{
    Q_OBJECT
public:
    // form: the window; designClient: its design client size (96 dpi pixels).
    GTForm(QWidget *form, QSize designClient);
    ~GTForm() override;

    int IgnoreTag = 1;

    std::function<void()> GTOnCreate;
    std::function<void()> GTOnShow;
    std::function<void()> GTOnActivate;
    // A close request of any origin (the program's close(), the window
    // manager) is decided here and never reaches the window's closeEvent():
    // GTOnCloseQuery may refuse it (canClose false, or by throwing); then
    // GTOnClose runs, and the close goes on unless it throws.
    std::function<void(bool &canClose)> GTOnCloseQuery;
    std::function<void()> GTOnClose;
    // Key preview: sees every key pressed in the window before the focused
    // control; set handled to true to keep the key from the control.
    std::function<void(int key, Qt::KeyboardModifiers shift, bool &handled)> GTOnKeyDown;
    std::function<void(QPoint pos)> GTOnMouseMove;

    // Records every child's geometry and font as the design state. Called by
    // the form once its children are placed at design positions and its
    // handlers are set.
    void captureDesign();
    // Runs GTOnCreate inside the guard.
    void create();

    // The scroll-bar switch. Forms never show automatic scroll bars, so there
    // is nothing to turn off: the main window calls it on each activation.
    void SetAutoScroll(bool) {}

    // Re-applies the proportional layout for the current client size.
    void rescale();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Design
    {
        QPointer<QWidget> widget;
        QRect geometry;
        qreal pointSize = 0;
        int pixelSize = -1;
        QFont font;
    };
    // Forgets the controls destroyed or moved out of the window since.
    void pruneChildren();

    QWidget *m_form;
    QSize m_design;
    std::vector<Design> m_children;
    bool m_captured = false;
    bool m_keyPreview = false;
};
