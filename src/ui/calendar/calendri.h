#pragma once
// The calendar window: a month grid with the selected date written out in
// French above it, buttons stepping by month and year and one bringing the
// date back to the system date. Modeless, on top of the other windows; each
// window keeps its own date. It frees itself when closed.
#include <QDate>
#include <QDialog>
#include <functional>

class CalendarGrid;
class GTForm;
class QGroupBox;
class QLabel;
class QPushButton;
class TPanel;

class TCalendrier : public QDialog
{
    Q_OBJECT
public:
    explicit TCalendrier(QWidget *parent = nullptr);

    // Source of the system date; tests replace it.
    static std::function<QDate()> SystemDate;

    TPanel *Panel1 = nullptr;
    TPanel *PanelShowDate = nullptr;
    QLabel *LabelShowDate = nullptr;
    QPushButton *ResetDate = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    CalendarGrid *Calendar = nullptr;
    QPushButton *MoisPlus = nullptr;
    QPushButton *MoisMoins = nullptr;
    QPushButton *AnPlus = nullptr;
    QPushButton *AnMoins = nullptr;
    QPushButton *BitBtnFermer = nullptr;
    GTForm *GTForm1 = nullptr;

    void FormShow();
    void GTForm1GTOnActivate();
    // pos: in the window's coordinates; only its own margin counts.
    void GTForm1GTOnMouseMove(QPoint pos);
    // pos: in GroupBox1's coordinates; only the area outside the grid counts.
    void GroupBox1MouseMove(QPoint pos);
    void CalendarChange();
    void MoisPlusClick();
    void MoisMoinsClick();
    void AnPlusClick();
    void AnMoinsClick();
    void ResetDateClick();
    void BitBtnFermerClick();
    void FormClose();

    // Writes the grid's date into LabelShowDate.
    void FormatTheDate();

public slots:
    // Escape: the cancel button closes the window.
    void reject() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setSystemDate();
    void activateIfInactive();
};
