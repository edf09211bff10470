#pragma once
// The calendar window's month grid: 7 columns by 7 rows, a header row of the
// system's abbreviated weekday names, then six rows of day numbers. Its date
// follows the rules of CalendarDate; every change redraws the grid and raises
// OnChange.
#include "core/calendar/datesteps.h"

#include <QWidget>

class CalendarGrid : public QWidget, public CalendarDate
{
    Q_OBJECT
public:
    CalendarGrid(int day, int month, int year, QWidget *parent = nullptr);

    // Weekday of the first column, 0 = Sunday ... 6 = Saturday.
    int StartOfWeek() const { return m_startOfWeek; }
    void SetStartOfWeek(int value);

    // Day number shown in a cell (column 0..6, row 0..6), or 0 for the
    // header row and the cells outside the month.
    int CellDay(int column, int row) const;
    // Cell holding day (column, row); (-1, -1) for a day the month lacks.
    QPoint DayCell(int day) const;
    QRect CellRect(int column, int row) const;
    // Header text of a column: the system's abbreviated weekday name.
    QString HeaderText(int column) const;

    QSize sizeHint() const override;

signals:
    void OnChange();

protected:
    void DateChanged() override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Day number of the first cell of row 1 (0 or less when the month begins
    // further right).
    int monthOffset() const;
    // Cell (column, row) under a point of the widget; outside 0..6 when the
    // point lies outside the grid.
    QPoint cellAt(QPoint pos) const;
    // The selected date as the grid's accessible description.
    void updateAccessibleDate();

    int m_startOfWeek = 0;
};
