#pragma once
// Answers the modal windows a test makes the program open, in the order they
// appear, and records what each one showed.
//
//     ModalAnswer modal;
//     const SeenBox &question = modal.next(QStringLiteral("Oui"));
//     modal.answer(QStringLiteral("OK"));
//     testsupport::ctl<QPushButton>(form, "BtnDelete")->click();
//     QCOMPARE(question.text, QStringLiteral("..."));
//     QCOMPARE(modal.box(1).title, QStringLiteral("Parlivre"));
//
// The real window is shown with its real texts. While a ModalAnswer is alive
// (one at a time) it watches the application: when a modal top-level window
// is shown it records the window and runs the next queued answer on it from a
// queued call, so a nested modal loop started by the answer is answered in
// turn. No timer polls for windows.
//
// The test fails when a modal window appears with no answer left (the window
// is closed so that the test ends), when an answer names a button the window
// lacks, when a window is still open two seconds after its answer, and when
// answers are left unused as the ModalAnswer stops (stop() or destruction).
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <deque>
#include <functional>

namespace testsupport {

// What a modal window showed when it appeared.
struct SeenBox
{
    QString title;
    QString text;     // the message of a QMessageBox, else empty
    QStringList buttons; // texts without '&'
    bool seen = false;
};

class ModalAnswer : public QObject
{
public:
    using Action = std::function<void(QWidget *)>;

    ModalAnswer()
    {
        if (current())
            qFatal("ModalAnswer: another one is still answering");
        current() = this;
        qApp->installEventFilter(this);
    }
    ~ModalAnswer() override { stop(); }
    ModalAnswer(const ModalAnswer &) = delete;
    ModalAnswer &operator=(const ModalAnswer &) = delete;

    // Queues an action for the next modal window.
    ModalAnswer &then(Action action)
    {
        m_actions.append(std::move(action));
        m_records.emplace_back();
        return *this;
    }
    // Queues answer(buttonText) and returns the record of the window it
    // will answer (valid as long as this ModalAnswer).
    const SeenBox &next(const QString &buttonText)
    {
        answer(buttonText);
        return m_records.back();
    }
    // Queues a click on the button whose text, without '&', is buttonText;
    // "close" closes the window instead.
    ModalAnswer &answer(const QString &buttonText)
    {
        return then(buttonText == u"close" ? closeIt() : click(buttonText));
    }
    // Queues a key press in the window.
    ModalAnswer &key(Qt::Key k)
    {
        return then([k](QWidget *w) { QTest::keyClick(w, k); });
    }

    // The window the i-th queued answer went to; empty (seen false) until
    // it shows. The reference stays valid as long as this ModalAnswer.
    const SeenBox &box(size_t i) const
    {
        static const SeenBox none;
        return i < m_records.size() ? m_records[i] : none;
    }
    // How many queued answers have been used.
    qsizetype used() const { return m_used; }

    // What each modal window showed: "box:<text>", "input:<value>", "file"
    // or "window:<title>"; followed by "unexpected" or "stuck" when the
    // window had to be closed unasked.
    QStringList transcript;

    bool done() const { return m_actions.isEmpty(); }
    // Drops the answers not used yet (the window turned out to be modeless).
    void clear()
    {
        m_actions.clear();
        m_records.resize(size_t(m_used));
    }

    // Stops answering, so that another ModalAnswer may take over; fails the
    // test if answers are left unused. Idempotent.
    void stop()
    {
        if (current() != this)
            return;
        qApp->removeEventFilter(this);
        current() = nullptr;
        m_watch.clear();
        if (!m_actions.isEmpty()) {
            const QString msg = QStringLiteral("ModalAnswer: %1 answer(s) never used; seen: %2")
                                    .arg(m_actions.size())
                                    .arg(transcript.join(u'|'));
            m_actions.clear();
            if (!QTest::currentTestFailed())
                QTest::qFail(qPrintable(msg), __FILE__, __LINE__);
        }
    }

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

    // Actions to queue with then().
    static Action click(const QString &text)
    {
        return [text](QWidget *w) {
            for (auto *b : w->findChildren<QAbstractButton *>()) {
                if (b->text().remove(u'&') == text) {
                    b->click();
                    return;
                }
            }
            QTest::qFail(qPrintable(QStringLiteral("ModalAnswer: no button ") + text + QStringLiteral(" in ")
                                    + describe(w)),
                         __FILE__, __LINE__);
            w->close();
        };
    }
    static Action closeIt()
    {
        return [](QWidget *w) { w->close(); };
    }
    // Rejects a dialog (as Cancel or Escape would).
    static Action cancel()
    {
        return [](QWidget *w) {
            if (auto *d = qobject_cast<QDialog *>(w))
                d->reject();
            else
                w->close();
        };
    }
    // Types value into a text-input dialog and confirms it.
    static Action enter(const QString &value)
    {
        return [value](QWidget *w) {
            auto *d = qobject_cast<QInputDialog *>(w);
            if (!d) {
                QTest::qFail("ModalAnswer: not an input dialog", __FILE__, __LINE__);
                w->close();
                return;
            }
            d->setTextValue(value);
            d->accept();
        };
    }
    // Types path into a file dialog's name box, as a user would, and confirms it.
    static Action choose(const QString &path)
    {
        return [path](QWidget *w) {
            auto *d = qobject_cast<QFileDialog *>(w);
            auto *edit = d ? d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
            if (!edit) {
                QTest::qFail("ModalAnswer: not a file dialog with a name box", __FILE__, __LINE__);
                w->close();
                return;
            }
            edit->setText(path);
            static_cast<QDialog *>(d)->accept();
        };
    }

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() != QEvent::Show || e->spontaneous() || !o->isWidgetType())
            return false;
        auto *w = static_cast<QWidget *>(o);
        if (!w->isWindow() || !w->isModal())
            return false;
        SeenBox seen;
        seen.seen = true;
        seen.title = w->windowTitle();
        if (auto *box = qobject_cast<QMessageBox *>(w))
            seen.text = box->text();
        for (auto *b : w->findChildren<QAbstractButton *>())
            seen.buttons << b->text().remove(u'&');
        transcript << describe(w);

        QPointer<QWidget> target(w);
        if (m_actions.isEmpty()) {
            transcript << QStringLiteral("unexpected");
            QTest::qFail(qPrintable(QStringLiteral("ModalAnswer: no answer for ") + describe(w)), __FILE__, __LINE__);
            QMetaObject::invokeMethod(this, [target] { if (target) target->close(); }, Qt::QueuedConnection);
            return false;
        }
        m_records[size_t(m_used++)] = seen;
        Action action = m_actions.takeFirst();
        QMetaObject::invokeMethod(
            this,
            [this, target, action] {
                if (!target)
                    return;
                action(target);
                watch(target);
            },
            Qt::QueuedConnection);
        return false;
    }

private:
    // A window still open two seconds after its answer means the test went
    // wrong: it is closed so that the test ends.
    void watch(const QPointer<QWidget> &target)
    {
        if (!target || !target->isVisible())
            return;
        m_watch.append(target);
        QTimer::singleShot(2000, this, [this, target] {
            if (!target || !target->isVisible() || !m_watch.contains(target))
                return;
            m_watch.removeAll(target);
            transcript << QStringLiteral("stuck");
            QTest::qFail(qPrintable(QStringLiteral("ModalAnswer: still open after its answer: ") + describe(target)),
                         __FILE__, __LINE__);
            target->close();
        });
    }

    static ModalAnswer *&current()
    {
        static ModalAnswer *p = nullptr;
        return p;
    }

    QList<Action> m_actions;
    std::deque<SeenBox> m_records; // one per queued answer, in order
    qsizetype m_used = 0;
    QList<QPointer<QWidget>> m_watch;
};

} // namespace testsupport
