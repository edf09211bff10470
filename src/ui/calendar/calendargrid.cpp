/*
 * Draws a month as a 7×7 grid and lets the mouse and the arrow keys pick a day. monthOffset ties
 * each cell to a day number. CellDay and DayCell convert between cells and days in both
 * directions, and CellRect and cellAt convert between cells and pixels. Painting, clicks and keys
 * all go through these four. A selected day is set through CalendarDate, whose DateChanged
 * override refreshes the accessible description, repaints the grid and emits OnChange.
 */
#include "ui/calendar/calendargrid.h"

#include "core/calendar/frenchdate.h"
#include "ui/platform/errorreporter.h"

#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

CalendarGrid::CalendarGrid(int day, int month, int year, QWidget *parent)
    : QWidget(parent), CalendarDate(day, month, year)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAccessibleName(QStringLiteral("Grille du calendrier"));
    updateAccessibleDate();
}

void CalendarGrid::updateAccessibleDate()
{
    // Screen readers see the selected day, as the grid highlights it.
    setAccessibleDescription(QStringLiteral("Jour choisi : %1. Les flèches changent de jour")
                                 .arg(::FormatTheDate(Day(), Month(), Year())));
}

void CalendarGrid::SetStartOfWeek(int value)
{
    // The value is brought into 0..6 even when negative, for example -1 gives 6 and 9 gives 2.
    // Setting the current value again causes no repaint.
    value = ((value % 7) + 7) % 7;
    if (value == m_startOfWeek)
        return;
    m_startOfWeek = value;
    update();
}

// A month starting on a Wednesday with a Sunday start gives firstWeekday 3 and leading 3, so the
// offset is -2 and day 1 falls in column 3. With a Monday start, leading is 2 and the offset is
// -1.
int CalendarGrid::monthOffset() const
{
    // Blank cells before the first of the month in row 1.
    const int firstWeekday = GregorianWeekday(1, Month(), Year()) - 1; // 0 = Sunday
    const int leading = (firstWeekday - m_startOfWeek + 7) % 7;
    return 1 - leading;
}

int CalendarGrid::CellDay(int column, int row) const
{
    if (column < 0 || column > 6 || row < 1 || row > 6)
        return 0;
    // With offset -2, cell (0, 1) gives day -2, which is blank, and cell (5, 2) gives -2 + 5 + 7 =
    // 10.
    const int day = monthOffset() + column + (row - 1) * 7;
    return day >= 1 && day <= DaysThisMonth() ? day : 0;
}

QPoint CalendarGrid::DayCell(int day) const
{
    if (day < 1 || day > DaysThisMonth())
        return QPoint(-1, -1);
    // This is the inverse of CellDay. With offset -2, day 10 gives index 12, which is cell (5, 2),
    // and day 1 gives index 3, which is cell (3, 1).
    const int index = day - monthOffset();
    return QPoint(index % 7, index / 7 + 1);
}

QRect CalendarGrid::CellRect(int column, int row) const
{
    // The cells share the whole width and height, the spare pixels spread
    // evenly over them.
    const int left = column * width() / 7;
    // With a width of 326, column 0 spans 0..45 (46 pixels) and column 1 spans 46..92 (47 pixels).
    // The last column always ends exactly at the right edge.
    const int top = row * height() / 7;
    return QRect(left, top, (column + 1) * width() / 7 - left, (row + 1) * height() / 7 - top);
}

QPoint CalendarGrid::cellAt(QPoint pos) const
{
    // Negative coordinates are refused here because integer division truncates toward zero: x = -3
    // would otherwise map to column 0. A point at or past the right or bottom edge maps to 7,
    // which CellDay rejects.
    if (width() <= 0 || height() <= 0 || pos.x() < 0 || pos.y() < 0)
        return QPoint(-1, -1);
    return QPoint(pos.x() * 7 / width(), pos.y() * 7 / height());
}

QString CalendarGrid::HeaderText(int column) const
{
    const int weekday = (m_startOfWeek + column) % 7; // 0 = Sunday
    // QLocale numbers the days 1 = Monday to 7 = Sunday, so Sunday (0 here) becomes 7.
    return QLocale::system().dayName(weekday == 0 ? 7 : weekday, QLocale::ShortFormat);
}

QSize CalendarGrid::sizeHint() const
{
    return QSize(326, 129);
}

void CalendarGrid::DateChanged()
{
    updateAccessibleDate();
    update();
    emit OnChange();
}

void CalendarGrid::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QPalette &pal = palette();
    // The whole background is filled here because WA_OpaquePaintEvent tells Qt not to clear the
    // widget before painting.
    p.fillRect(rect(), pal.color(QPalette::Base));
    const QColor lines = pal.color(QPalette::Mid);
    const QPoint selected = DayCell(Day());
    for (int row = 0; row < 7; ++row) {
        for (int column = 0; column < 7; ++column) {
            const QRect cell = CellRect(column, row);
            // The inner rectangle leaves out the right column and bottom row of the cell, which
            // the grid lines below draw over.
            const QRect inner = cell.adjusted(0, 0, -1, -1);
            QString text;
            QColor textColor = pal.color(QPalette::Text);
            if (row == 0) {
                p.fillRect(inner, pal.color(QPalette::Button));
                text = HeaderText(column);
                textColor = pal.color(QPalette::ButtonText);
            } else if (const int day = CellDay(column, row)) {
                text = QString::number(day);
                if (QPoint(column, row) == selected) {
                    p.fillRect(inner, pal.color(QPalette::Highlight));
                    textColor = pal.color(QPalette::HighlightedText);
                    if (hasFocus()) {
                        QStyleOptionFocusRect focus;
                        focus.initFrom(this);
                        focus.rect = inner.adjusted(1, 1, -1, -1);
                        focus.backgroundColor = pal.color(QPalette::Highlight);
                        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
                    }
                }
            }
            p.setPen(lines);
            p.drawLine(cell.right(), cell.top(), cell.right(), cell.bottom());
            p.drawLine(cell.left(), cell.bottom(), cell.right(), cell.bottom());
            if (!text.isEmpty()) {
                p.setPen(textColor);
                p.drawText(inner, Qt::AlignCenter, text);
            }
        }
    }
}

void CalendarGrid::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // A click gives the grid focus even on a blank or header cell, but only a cell holding a day
    // changes the date.
    setFocus(Qt::MouseFocusReason);
    const QPoint cell = cellAt(event->position().toPoint());
    if (const int day = CellDay(cell.x(), cell.y()))
        Guard([&] { SetDay(day); });
    event->accept();
}

void CalendarGrid::keyPressEvent(QKeyEvent *event)
{
    int dx = 0;
    int dy = 0;
    switch (event->key()) {
    case Qt::Key_Left:
        dx = -1;
        break;
    case Qt::Key_Right:
        dx = 1;
        break;
    case Qt::Key_Up:
        dy = -1;
        break;
    case Qt::Key_Down:
        dy = 1;
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    // Arrows with Ctrl, Alt or Meta are left to the base class; Shift is not checked. The move
    // itself never leaves the month shown. From day 1 in column 3, Left lands on a blank cell and
    // nothing happens; from any day in row 1, Up reaches the header row and nothing happens.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        QWidget::keyPressEvent(event);
        return;
    }
    // The selection moves to the neighbouring cell only when that cell holds
    // a day of the month shown: header and blank cells cannot be selected.
    const QPoint from = DayCell(Day());
    if (const int day = CellDay(from.x() + dx, from.y() + dy))
        Guard([&] { SetDay(day); });
    event->accept();
}
