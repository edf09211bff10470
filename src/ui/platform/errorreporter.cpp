#include "ui/platform/errorreporter.h"

#include "core/errors.h"
#include "ui/platform/dialogs.h"

#include <QApplication>
#include <QWidget>

QString ReporterText(const QString &message)
{
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
}

void ReportError(const QString &message)
{
    QWidget *parent = QApplication::activeModalWidget();
    if (!parent)
        parent = QApplication::activeWindow();
    ShowErrorBox(parent, ReporterText(message));
}

void ReportCurrentException() noexcept
{
    try {
        try {
            throw;
        } catch (const EAbort &) {
            // The user chose to stop: nothing to report.
        } catch (const Exception &e) {
            ReportError(e.message());
        } catch (const std::exception &e) {
            ReportError(QString::fromLocal8Bit(e.what()));
        } catch (...) {
            ReportError(QStringLiteral("Erreur inattendue"));
        }
    } catch (...) {
        // Showing the box failed as well; nothing more can be done here.
    }
}
