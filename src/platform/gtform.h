#pragma once
// The window-sizing layer of every window. It routes the window's own events
// to its named handlers (GTOnCreate = FormCreate and so on), keeps the layout
// proportional to the window's size from the design geometry of each child,
// and scales fonts with it, except for controls whose "Tag" property is
// IgnoreTag. Handlers run inside the error guard.
#include <QFont>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <Qt>
#include <functional>

class QWidget;

class GTForm : public QObject
{
    Q_OBJECT
public:
    // form: the window; designClient: its design client size (96 dpi pixels).
    GTForm(QWidget *form, QSize designClient);
    ~GTForm() override;

    int IgnoreTag = 1;
    QString GTDesignW = QStringLiteral("800-");
    QString GTDesignH = QStringLiteral("600-");

    std::function<void()> GTOnCreate;
    std::function<void()> GTOnShow;
    std::function<void()> GTOnActivate;
    std::function<void(bool &canClose)> GTOnCloseQuery;
    // action: true = free the window (close goes on); handlers may throw to stop it.
    std::function<void()> GTOnClose;
    // Key preview: sees every key pressed in the window before the focused
    // control; set handled to true to keep the key from the control.
    std::function<void(int key, Qt::KeyboardModifiers shift, bool &handled)> GTOnKeyDown;
    std::function<void(QPoint pos)> GTOnMouseMove;

    // Records every child's geometry and font as the design state. Called by
    // the form once its children are placed at design positions.
    void captureDesign();
    // Runs GTOnCreate inside the guard.
    void create();

    // The scroll-bar switch: forms never show automatic scroll bars; false
    // also drops any pending adjustment.
    void SetAutoScroll(bool on);
    bool autoScroll() const { return m_autoScroll; }

    // Re-applies the proportional layout for the current client size.
    void rescale();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Design
    {
        QRect geometry;
        qreal pointSize = 0;
        int pixelSize = -1;
        QFont font;
    };
    QWidget *m_form;
    QSize m_design;
    QHash<QWidget *, Design> m_children;
    bool m_autoScroll = false;
    bool m_pendingAdjust = false;
    bool m_captured = false;
};
