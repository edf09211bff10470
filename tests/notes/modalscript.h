#pragma once
// Answers the modal windows that a command opens, in the order they appear,
// and records what each one showed. Every modal window is handled once: the
// next queued action runs on it from a fresh event (so that a nested modal
// loop it starts does not stop the script). A modal window with no action
// left, or one still waiting two seconds after its action, is closed so that
// a failing test ends instead of waiting.
#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <functional>

namespace modalscript {

using Action = std::function<void(QWidget *)>;

class ModalScript : public QObject
{
public:
    ModalScript()
    {
        connect(&m_timer, &QTimer::timeout, this, &ModalScript::poll);
        m_timer.start(5);
    }

    ModalScript &then(Action action)
    {
        m_actions.append(std::move(action));
        return *this;
    }

    // What each modal window showed: "box:<text>", "input:<value>",
    // "file", or "window:<title>"; "unexpected" / "stuck" when closed unasked.
    QStringList transcript;
    bool done() const { return m_actions.isEmpty(); }
    // Stops answering: later modal windows belong to another script.
    void stop() { m_timer.stop(); }

    static QString describe(QWidget *w)
    {
        if (auto *box = qobject_cast<QMessageBox *>(w))
            return QStringLiteral("box:") + box->text();
        if (auto *in = qobject_cast<QInputDialog *>(w))
            return QStringLiteral("input:") + in->textValue();
        if (qobject_cast<QFileDialog *>(w))
            return QStringLiteral("file");
        return QStringLiteral("window:") + w->windowTitle();
    }

private:
    void poll()
    {
        QWidget *w = QApplication::activeModalWidget();
        if (!w || !w->isVisible()) {
            m_idle = 0;
            return;
        }
        m_seen.removeAll(nullptr);
        for (const QPointer<QWidget> &p : std::as_const(m_seen)) {
            if (p == w) {
                // Seen already and still waiting after two seconds: the
                // test went wrong, close it.
                if (++m_idle > 400) {
                    transcript << QStringLiteral("stuck");
                    m_idle = 0;
                    w->close();
                }
                return;
            }
        }
        m_idle = 0;
        m_seen.append(w);
        transcript << describe(w);
        QPointer<QWidget> target(w);
        if (m_actions.isEmpty()) {
            transcript << QStringLiteral("unexpected");
            QTimer::singleShot(0, this, [target] {
                if (target)
                    target->close();
            });
            return;
        }
        Action action = m_actions.takeFirst();
        QTimer::singleShot(0, this, [target, action] {
            if (target)
                action(target);
        });
    }

    QTimer m_timer;
    QList<Action> m_actions;
    QList<QPointer<QWidget>> m_seen;
    int m_idle = 0;
};

// Clicks the button whose text, without '&', is text.
inline Action click(const QString &text)
{
    return [text](QWidget *w) {
        for (auto *b : w->findChildren<QAbstractButton *>()) {
            if (b->text().remove(u'&') == text) {
                b->click();
                return;
            }
        }
        qWarning("modalscript: no button %s", qPrintable(text));
        w->close();
    };
}

// Types value into a text-input dialog and confirms it.
inline Action enter(const QString &value)
{
    return [value](QWidget *w) {
        auto *d = qobject_cast<QInputDialog *>(w);
        if (!d) {
            w->close();
            return;
        }
        d->setTextValue(value);
        d->accept();
    };
}

// Types path into a file dialog's name box and confirms it.
inline Action choose(const QString &path)
{
    return [path](QWidget *w) {
        auto *d = qobject_cast<QFileDialog *>(w);
        if (!d) {
            w->close();
            return;
        }
        // Typed into the name box, as a user would.
        auto *edit = d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (!edit) {
            d->close();
            return;
        }
        edit->setText(path);
        static_cast<QDialog *>(d)->accept();
    };
}

inline Action cancel()
{
    return [](QWidget *w) {
        if (auto *d = qobject_cast<QDialog *>(w))
            d->reject();
        else
            w->close();
    };
}

} // namespace modalscript
