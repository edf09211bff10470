#include "ui/platform/gtform.h"

#include "ui/platform/errorreporter.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <algorithm>
#include <cmath>

GTForm::GTForm(QWidget *form, QSize designClient) : QObject(form), m_form(form), m_design(designClient)
{
    setObjectName(QStringLiteral("GTForm1"));
    form->installEventFilter(this);
}

GTForm::~GTForm()
{
    if (m_keyPreview && qApp)
        qApp->removeEventFilter(this);
}

void GTForm::captureDesign()
{
    m_children.clear();
    const auto widgets = m_form->findChildren<QWidget *>();
    for (QWidget *w : widgets) {
        if (w->isWindow())
            continue;
        Design d;
        d.widget = w;
        d.geometry = w->geometry();
        d.pointSize = w->font().pointSizeF();
        d.pixelSize = w->font().pixelSize();
        d.font = w->font();
        // Ignored controls keep their design font even when their parent's
        // font scales: give them a font of their own.
        if (w->property("Tag").toInt() == IgnoreTag)
            w->setFont(d.font);
        m_children.push_back(std::move(d));
    }
    if (GTOnMouseMove)
        m_form->setMouseTracking(true);
    // The application's filter sees the window's own events too: the
    // window's filter would see them a second time.
    if (GTOnKeyDown && !m_keyPreview) {
        m_keyPreview = true;
        m_form->removeEventFilter(this);
        qApp->installEventFilter(this);
    }
    m_captured = true;
}

void GTForm::create()
{
    if (GTOnCreate)
        GTOnCreate();
}

void GTForm::rescale()
{
    if (!m_captured || m_design.isEmpty())
        return;
    const qreal sx = qreal(m_form->width()) / m_design.width();
    const qreal sy = qreal(m_form->height()) / m_design.height();
    const qreal sf = std::min(sx, sy);
    for (const Design &d : m_children) {
        QWidget *w = d.widget;
        if (!w)
            continue;
        const int left = int(std::lround(d.geometry.left() * sx));
        const int top = int(std::lround(d.geometry.top() * sy));
        const int right = int(std::lround((d.geometry.left() + d.geometry.width()) * sx));
        const int bottom = int(std::lround((d.geometry.top() + d.geometry.height()) * sy));
        w->setGeometry(left, top, right - left, bottom - top);
        if (w->property("Tag").toInt() == IgnoreTag)
            continue;
        QFont f = w->font();
        if (d.pixelSize > 0)
            f.setPixelSize(std::max(1, int(std::lround(d.pixelSize * sf))));
        else if (d.pointSize > 0)
            f.setPointSizeF(std::max<qreal>(1.0, d.pointSize * sf));
        if (f != w->font())
            w->setFont(f);
    }
}

void GTForm::pruneChildren()
{
    const auto gone = [this](const Design &d) {
        if (!d.widget)
            return true;
        for (QObject *o = d.widget->parent(); o; o = o->parent())
            if (o == m_form)
                return false;
        return true;
    };
    m_children.erase(std::remove_if(m_children.begin(), m_children.end(), gone), m_children.end());
}

bool GTForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_form) {
        switch (event->type()) {
        case QEvent::Resize:
            pruneChildren();
            rescale();
            break;
        case QEvent::Show:
            // A window shown by the program; not one restored from minimised.
            if (GTOnShow && !event->spontaneous())
                Guard([&] { GTOnShow(); });
            break;
        case QEvent::WindowActivate:
            if (GTOnActivate)
                Guard([&] { GTOnActivate(); });
            break;
        case QEvent::MouseMove:
            if (GTOnMouseMove) {
                const QPoint pos = static_cast<QMouseEvent *>(event)->position().toPoint();
                Guard([&] { GTOnMouseMove(pos); });
            }
            break;
        case QEvent::Close: {
            auto *ce = static_cast<QCloseEvent *>(event);
            bool canClose = true;
            if (GTOnCloseQuery && !Guard([&] { GTOnCloseQuery(canClose); }))
                canClose = false;
            if (canClose && GTOnClose && !Guard([&] { GTOnClose(); }))
                canClose = false;
            ce->setAccepted(canClose);
            return true;
        }
        default:
            break;
        }
        return false;
    }

    // Key preview: every key bound for a control of this window passes here
    // first, once, before the control sees it.
    if (event->type() == QEvent::KeyPress && GTOnKeyDown) {
        // The first receiver is the focus widget (or the window itself when no
        // control has the focus); parents that see the key later are skipped.
        auto *w = qobject_cast<QWidget *>(watched);
        QWidget *first = QApplication::focusWidget();
        if (!first)
            first = m_form;
        if (w && w == first && w->window() == m_form && !QApplication::activeModalWidget()) {
            auto *ke = static_cast<QKeyEvent *>(event);
            bool handled = false;
            Guard([&] { GTOnKeyDown(ke->key(), ke->modifiers(), handled); });
            if (handled)
                return true;
        }
    }
    return false;
}
