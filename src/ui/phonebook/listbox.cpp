/*
 * A single-column list view whose rows all take the height the delegate gives for an empty index.
 * The vertical scroll bar counts whole rows, and hit testing, painting and scrolling turn that row
 * count into pixels. Selection is single. It follows the left-button press, drags and navigation
 * keys through selectByUser, which emits userSelected, and a typed character jumps to the next row
 * starting with it. Model, selection and scroll changes, window activation and exposure raise a
 * focus request (m_focusWanted). rowDrawn turns a pending request into a queued setFocus, and the
 * end of each paint drops any request not yet queued.
 */
#include "ui/phonebook/listbox.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWindow>

TListBox::TListBox(QWidget *parent) : QListView(parent)
{
    // Clicks take the focus in mousePressEvent, for the left button only.
    setFocusPolicy(Qt::TabFocus);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setMouseTracking(false);
    setAttribute(Qt::WA_Hover, false);
    viewport()->setMouseTracking(false);
    viewport()->setAttribute(Qt::WA_Hover, false);
    // Every scroll, by wheel, keys or bar, asks for the focus again.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { requestFocus(); });
    // Both old and now must be non-null and in the watched window, so activating the window or
    // leaving it does not cancel a request.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
        // The focus moved from one control of this window to another: whatever
        // asked for the list's focus before is overruled.
        if (now && now != this && old && m_window && now->window() == m_window && old->window() == m_window)
            m_focusWanted = false;
    });
}

void TListBox::setModel(QAbstractItemModel *model)
{
    // Removes every connection from the previous model to this view, so an old model's changes no
    // longer request focus.
    if (QAbstractItemModel *old = this->model())
        disconnect(old, nullptr, this, nullptr);
    QListView::setModel(model);
    if (!model)
        return;
    // Each insertion, removal, move, reset, layout change or data change of the model raises a
    // focus request.
    auto want = [this] { requestFocus(); };
    connect(model, &QAbstractItemModel::rowsInserted, this, want);
    connect(model, &QAbstractItemModel::rowsRemoved, this, want);
    connect(model, &QAbstractItemModel::rowsMoved, this, want);
    connect(model, &QAbstractItemModel::modelReset, this, want);
    connect(model, &QAbstractItemModel::layoutChanged, this, want);
    connect(model, &QAbstractItemModel::dataChanged, this, want);
}

void TListBox::setSelectionModel(QItemSelectionModel *selectionModel)
{
    if (QItemSelectionModel *old = this->selectionModel())
        disconnect(old, nullptr, this, nullptr);
    QListView::setSelectionModel(selectionModel);
    if (!selectionModel)
        return;
    // A change of selection or of the current row also raises a request, including one made
    // through selectByUser.
    connect(selectionModel, &QItemSelectionModel::selectionChanged, this, [this] { requestFocus(); });
    connect(selectionModel, &QItemSelectionModel::currentChanged, this, [this] { requestFocus(); });
}

void TListBox::requestFocus()
{
    m_focusWanted = true;
}

void TListBox::uncovered(const QRect &globalRect)
{
    // globalRect is in screen coordinates, so the viewport's area is mapped there first. A hidden
    // list, or an area that misses the rows, changes nothing.
    const QRect rows(viewport()->mapToGlobal(QPoint(0, 0)), viewport()->size());
    if (!isVisible() || !rows.intersects(globalRect))
        return;
    requestFocus();
    // The repaint gives the request a paint in which it can be granted, since the end of each
    // paint drops a request that is still pending.
    viewport()->update();
}

void TListBox::rowDrawn()
{
    // m_focusQueued keeps several rows drawn in one paint from queuing more than one call.
    if (!m_focusWanted || m_focusQueued)
        return;
    // While a modal dialog or a popup is active, the request is dropped instead of taking the
    // focus from it.
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) {
        m_focusWanted = false;
        return;
    }
    // Focus changes run handlers (ListBoxEnter) that restyle other controls:
    // never from inside the paint.
    m_focusQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_focusQueued = false;
            // The state may have changed between the paint and this call, so the request, any
            // modal dialog or popup, visibility, enabled state and focus are all checked again
            // before setFocus.
            if (!m_focusWanted)
                return;
            m_focusWanted = false;
            if (QApplication::activeModalWidget() || QApplication::activePopupWidget())
                return;
            if (!isVisible() || !isEnabled() || hasFocus())
                return;
            setFocus(Qt::OtherFocusReason);
        },
        Qt::QueuedConnection);
}

void TListBox::watchWindow()
{
    // Follows the top-level widget and its native window as either one changes, moving the event
    // filters to keep exactly one installed on each.
    QWidget *w = window();
    if (w != m_window) {
        if (m_window)
            m_window->removeEventFilter(this);
        m_window = w;
        if (w && w != this)
            w->installEventFilter(this);
    }
    // The native handle can appear after the widget is shown or be replaced later, so it is
    // compared on its own.
    QWindow *handle = m_window ? m_window->windowHandle() : nullptr;
    if (handle != m_windowHandle) {
        if (m_windowHandle)
            m_windowHandle->removeEventFilter(this);
        m_windowHandle = handle;
        if (handle)
            handle->installEventFilter(this);
    }
}

bool TListBox::event(QEvent *event)
{
    // The base runs first, so the style's polish has already acted when hover is switched off
    // again.
    const bool result = QListView::event(event);
    switch (event->type()) {
    case QEvent::Polish:
    case QEvent::StyleChange:
        // Styles switch hover tracking on for item views.
        setAttribute(Qt::WA_Hover, false);
        viewport()->setAttribute(Qt::WA_Hover, false);
        setMouseTracking(false);
        viewport()->setMouseTracking(false);
        break;
    case QEvent::Show:
    case QEvent::ParentChange:
        // Showing or reparenting can change the top-level window, so the filters are placed again.
        watchWindow();
        break;
    default:
        break;
    }
    return result;
}

bool TListBox::eventFilter(QObject *watched, QEvent *event)
{
    // Events are only observed here: each one still goes on to the base filter.
    if (watched == m_window) {
        if (event->type() == QEvent::WindowActivate) {
            // An activation that comes with a click was the user's choice of a
            // control: leave the focus where the click put it.
            if (QGuiApplication::mouseButtons() == Qt::NoButton) {
                requestFocus();
                viewport()->update();
            }
        } else if (event->type() == QEvent::Show || event->type() == QEvent::WinIdChange) {
            // Show and WinIdChange can bring a new native window handle, which then needs the
            // filter.
            watchWindow();
        }
    } else if (watched == m_windowHandle && event->type() == QEvent::Expose) {
        // Expose also comes when a window is hidden, so only an exposed window asks for the focus.
        if (m_windowHandle->isExposed())
            requestFocus();
    }
    return QListView::eventFilter(watched, event);
}

bool TListBox::viewportEvent(QEvent *event)
{
    // Hover events are swallowed so that no row is drawn as hovered.
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
    case QEvent::HoverLeave:
        return false;
    default:
        return QListView::viewportEvent(event);
    }
}

int TListBox::rowCount() const
{
    return model() ? model()->rowCount(rootIndex()) : 0;
}

QSize TListBox::itemSize() const
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    QAbstractItemDelegate *delegate = itemDelegate();
    // An invalid index asks the delegate for one size that serves for every row.
    const QSize size = delegate ? delegate->sizeHint(option, QModelIndex()) : QSize();
    // Width and height are at least 1, so the divisions by the row height elsewhere cannot divide
    // by zero.
    return {qMax(1, size.width()), qMax(1, size.height())};
}

int TListBox::fullRowsShown() const
{
    // Example: a viewport 100 pixels high with rows of 16 gives 6, a partial row not counted. A
    // viewport lower than one row still gives 1.
    return qMax(1, viewport()->height() / itemSize().height());
}

QRect TListBox::visualRect(const QModelIndex &index) const
{
    // Only rows of the shown column under the root index have a place, and any other index gets an
    // empty rectangle.
    if (!index.isValid() || index.parent() != rootIndex() || index.column() != modelColumn()
        || index.row() >= rowCount())
        return {};
    const QSize item = itemSize();
    // A row is at least as wide as the viewport, so its highlight spans the whole visible width.
    return {-horizontalOffset(), index.row() * item.height() - verticalOffset(),
            qMax(item.width(), viewport()->width()), item.height()};
}

QModelIndex TListBox::indexAt(const QPoint &point) const
{
    const QSize item = itemSize();
    const int y = point.y() + verticalOffset();
    const int x = point.x() + horizontalOffset();
    // Points left of the content, right of the widest row, or above the first row hit nothing.
    if (y < 0 || x < 0 || x >= qMax(item.width(), viewport()->width()))
        return {};
    // Example: rows of 16 pixels, scroll value 3 (offset 48) and a point at y 20 give y 68, so row
    // 4.
    const int row = y / item.height();
    return row < rowCount() ? model()->index(row, modelColumn(), rootIndex()) : QModelIndex();
}

void TListBox::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    if (!index.isValid() || index.row() >= rowCount())
        return;
    const int row = index.row();
    const int shown = fullRowsShown();
    QScrollBar *bar = verticalScrollBar();
    int top = bar->value();
    // Example with EnsureVisible: top 3, 5 rows shown and row 10 give top 6, making row 10 the
    // last full row. A row already visible leaves top as it is.
    switch (hint) {
    case EnsureVisible:
        if (row < top)
            top = row;
        else if (row >= top + shown)
            top = row - shown + 1;
        break;
    case PositionAtTop:
        top = row;
        break;
    case PositionAtBottom:
        top = row - shown + 1;
        break;
    case PositionAtCenter:
        top = row - shown / 2;
        break;
    }
    // QScrollBar clamps the value to its range, so a top computed below 0 or past the last page
    // stops there.
    bar->setValue(top);
}

void TListBox::doItemsLayout()
{
    // Nothing to place row by row: the scroll bars and a repaint.
    QAbstractItemView::doItemsLayout();
}

void TListBox::updateGeometries()
{
    const QSize item = itemSize();
    const int shown = fullRowsShown();
    QScrollBar *v = verticalScrollBar();
    v->setSingleStep(1);
    // A page is the number of full rows shown, and the range stops where the last row fills the
    // bottom. Example: 10 rows with 4 shown give 0 to 6.
    v->setPageStep(shown);
    v->setRange(0, qMax(0, rowCount() - shown));
    QScrollBar *h = horizontalScrollBar();
    // The horizontal bar counts pixels, and its step is one row height.
    h->setSingleStep(qMax(1, item.height()));
    h->setPageStep(viewport()->width());
    // Without rows the horizontal bar has nothing to scroll.
    h->setRange(0, rowCount() > 0 ? qMax(0, item.width() - viewport()->width()) : 0);
    QAbstractItemView::updateGeometries();
}

int TListBox::horizontalOffset() const
{
    return horizontalScrollBar()->value();
}

int TListBox::verticalOffset() const
{
    // The vertical value counts rows, and the offset turns it into pixels.
    return verticalScrollBar()->value() * itemSize().height();
}

void TListBox::scrollContentsBy(int dx, int dy)
{
    // dy counts rows.
    QAbstractItemView::scrollContentsBy(dx, dy * itemSize().height());
}

QModelIndex TListBox::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers)
{
    const int count = rowCount();
    if (count == 0)
        return {};
    // With no current row, up and down both lead to row 0, because the result is clamped.
    const int current = currentIndex().isValid() ? currentIndex().row() : -1;
    int row = current;
    switch (cursorAction) {
    case MoveUp:
    case MoveLeft:
    case MovePrevious:
        row = current < 0 ? 0 : current - 1;
        break;
    case MoveDown:
    case MoveRight:
    case MoveNext:
        row = current + 1;
        break;
    case MovePageUp:
        // A page move goes one row less than a page, so one row of the old page stays in sight,
        // and it always moves at least one row.
        row = current - qMax(1, fullRowsShown() - 1);
        break;
    case MovePageDown:
        row = current + qMax(1, fullRowsShown() - 1);
        break;
    case MoveHome:
        row = 0;
        break;
    case MoveEnd:
        row = count - 1;
        break;
    }
    // Every move ends inside 0 to count - 1.
    return model()->index(qBound(0, row, count - 1), modelColumn(), rootIndex());
}

void TListBox::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command)
{
    if (!selectionModel())
        return;
    const QRect r = rect.normalized();
    const int h = itemSize().height();
    const int count = rowCount();
    // Pixel edges become row numbers using the row height and the scroll offset.
    const int top = qMax(0, (r.top() + verticalOffset()) / h);
    const int bottom = qMin(count - 1, (r.bottom() + verticalOffset()) / h);
    QItemSelection selection;
    // A rectangle entirely above the content, or one below the last row, gives an empty selection,
    // which command then applies as it is.
    if (count > 0 && r.bottom() + verticalOffset() >= 0 && top <= bottom) {
        // A click selects the row under it only.
        const int first = r.height() <= 1 ? bottom : top;
        selection.select(model()->index(first, modelColumn(), rootIndex()),
                         model()->index(bottom, modelColumn(), rootIndex()));
    }
    selectionModel()->select(selection, command);
}

QRegion TListBox::visualRegionForSelection(const QItemSelection &selection) const
{
    QRegion region;
    const QRect shown = viewport()->rect();
    for (const QItemSelectionRange &range : selection) {
        if (!range.isValid() || range.parent() != rootIndex())
            continue;
        // Each range is drawn from the rectangles of its first and last rows, cut to the visible
        // area. A range whose rows are both off screen adds nothing.
        const QRect r = visualRect(range.topLeft()).united(visualRect(model()->index(range.bottom(), modelColumn(), rootIndex())));
        if (shown.intersects(r))
            region += r.intersected(shown);
    }
    return region;
}

bool TListBox::isIndexHidden(const QModelIndex &) const
{
    return false;
}

void TListBox::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QAbstractItemView::currentChanged(current, previous);
#if QT_CONFIG(accessibility)
    // Screen readers are told the current row only while the list has the focus.
    if (QAccessible::isActive() && current.isValid() && hasFocus()) {
        QAccessibleEvent event(this, QAccessible::Focus);
        event.setChild(current.row());
        QAccessible::updateAccessibility(&event);
    }
#endif
}

void TListBox::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
#if QT_CONFIG(accessibility)
    if (QAccessible::isActive()) {
        // Only the first row added and the first row removed are announced, which covers a
        // single-selection list.
        const QModelIndex added = selected.indexes().value(0);
        if (added.isValid()) {
            QAccessibleEvent event(this, QAccessible::SelectionAdd);
            event.setChild(added.row());
            QAccessible::updateAccessibility(&event);
        }
        const QModelIndex removed = deselected.indexes().value(0);
        if (removed.isValid()) {
            QAccessibleEvent event(this, QAccessible::SelectionRemove);
            event.setChild(removed.row());
            QAccessible::updateAccessibility(&event);
        }
    }
#endif
    QAbstractItemView::selectionChanged(selected, deselected);
}

void TListBox::paintEvent(QPaintEvent *event)
{
    ++m_paints;
    if (model() && itemDelegate()) {
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        QPainter painter(viewport());
        const int h = itemSize().height();
        const QRect area = event->rect();
        // Only the rows that cross the area to repaint are drawn, with the last row clamped to the
        // row count.
        const int first = qMax(0, (area.top() + verticalOffset()) / h);
        const int last = qMin(rowCount() - 1, (area.bottom() + verticalOffset()) / h);
        const QModelIndex current = currentIndex();
        // The current row is drawn with the focus mark only when the list or its viewport has the
        // focus.
        const bool focus = (hasFocus() || viewport()->hasFocus()) && current.isValid();
        const QStyle::State state = option.state;
        const bool enabled = state & QStyle::State_Enabled;
        for (int row = first; row <= last; ++row) {
            const QModelIndex index = model()->index(row, modelColumn(), rootIndex());
            option.rect = visualRect(index);
            // The mouse-over state is taken off each row, matching the hover handling elsewhere.
            option.state = state & ~QStyle::State_MouseOver;
            if (selectionModel() && selectionModel()->isSelected(index))
                option.state |= QStyle::State_Selected;
            if (enabled) {
                const bool itemEnabled = model()->flags(index) & Qt::ItemIsEnabled;
                if (!itemEnabled)
                    option.state &= ~QStyle::State_Enabled;
                // A disabled row is drawn with the disabled palette, but only while the list
                // itself is enabled.
                option.palette.setCurrentColorGroup(itemEnabled ? QPalette::Normal : QPalette::Disabled);
            }
            if (focus && index == current)
                option.state |= QStyle::State_HasFocus;
            itemDelegateForIndex(index)->paint(&painter, option, index);
        }
    }
    // A request that no drawn row has granted lapses with this paint.
    if (!m_focusQueued)
        m_focusWanted = false;
}

int TListBox::rowAt(const QPoint &viewportPos, bool clamp) const
{
    // With clamp, a point outside the viewport is moved to its nearest edge before hit testing.
    QPoint p = viewportPos;
    if (clamp) {
        const QRect r = viewport()->rect();
        p.setX(qBound(r.left(), p.x(), r.right()));
        p.setY(qBound(r.top(), p.y(), r.bottom()));
    }
    const QModelIndex idx = indexAt(p);
    if (idx.isValid())
        return idx.row();
    // A clamped point past the last row, as when the list is shorter than its viewport, gives the
    // last row. Otherwise the result is -1.
    if (clamp && model() && model()->rowCount(rootIndex()) > 0 && p.y() >= 0) {
        // Below the last row.
        const int last = model()->rowCount(rootIndex()) - 1;
        if (visualRect(model()->index(last, 0, rootIndex())).bottom() < p.y())
            return last;
    }
    return -1;
}

void TListBox::selectByUser(int row)
{
    // Rows outside the model are ignored without a signal.
    if (!model() || row < 0 || row >= model()->rowCount(rootIndex()))
        return;
    const QModelIndex idx = model()->index(row, modelColumn(), rootIndex());
    // The selected row always becomes the current row too, which keyPressEvent and keyboardSearch
    // rely on when they read their starting row.
    selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect);
    scrollTo(idx);
    emit userSelected();
}

int TListBox::rowsPerPage() const
{
    return fullRowsShown();
}

QItemSelectionModel::SelectionFlags TListBox::selectionCommand(const QModelIndex &index, const QEvent *event) const
{
    if (!index.isValid())
        return QItemSelectionModel::NoUpdate;
    // Selection happens only on press or key, never on release, and a click on empty space leaves
    // the selection as it was.
    if (event && event->type() == QEvent::MouseButtonRelease)
        return QItemSelectionModel::NoUpdate;
    return QItemSelectionModel::ClearAndSelect;
}

void TListBox::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        // Neither the selection nor the focus: the right click's context menu
        // is opened by its own event.
        event->accept();
        return;
    }
    if (!hasFocus())
        setFocus(Qt::MouseFocusReason);
    // m_dragging makes mouseMoveEvent follow only a drag that began with a left press in this
    // list.
    m_dragging = true;
    QListView::mousePressEvent(event);
    // userSelected is emitted only when the press lands on a row.
    if (indexAt(event->position().toPoint()).isValid())
        emit userSelected();
}

void TListBox::mouseMoveEvent(QMouseEvent *event)
{
    // No hover, no rubber band, no drag and drop: a held left button moves
    // the selection as in a list box.
    if (!m_dragging || !(event->buttons() & Qt::LeftButton) || !model())
        return;
    const QPoint pos = event->position().toPoint();
    // Example: with the pointer above the viewport, rowAt clamps to the top visible row r, the
    // next line picks r - 1, and selectByUser scrolls it into view, so each move event climbs one
    // row.
    int row = rowAt(pos, true);
    const int current = currentIndex().row();
    // Dragging past an edge scrolls one row at a time.
    if (row >= 0 && pos.y() < 0)
        row = qMax(0, row - 1);
    else if (row >= 0 && pos.y() >= viewport()->height())
        row = qMin(model()->rowCount(rootIndex()) - 1, row + 1);
    // Moves that stay on the current row do nothing.
    if (row >= 0 && row != current)
        selectByUser(row);
}

void TListBox::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    m_dragging = false;
    QListView::mouseReleaseEvent(event);
}

void TListBox::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    QListView::mouseDoubleClickEvent(event);
}

void TListBox::keyPressEvent(QKeyEvent *event)
{
    const int count = model() ? model()->rowCount(rootIndex()) : 0;
    // Shift and the keypad flag are dropped from the modifiers, so Shift with an arrow moves like
    // the plain arrow and the selection never grows.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    const QModelIndexList selected = selectionModel() ? selectionModel()->selectedIndexes() : QModelIndexList();
    // The starting row is the selected row, or failing that the current row, or -1 when there is
    // neither.
    const int cur = !selected.isEmpty() ? selected.first().row() : currentIndex().row();
    // -2 means no navigation key. It is not -1, because End in an empty list computes -1 and must
    // still be taken as a navigation key.
    int target = -2;
    if (!(mods & (Qt::AltModifier | Qt::MetaModifier))) {
        switch (event->key()) {
        case Qt::Key_Up:
        case Qt::Key_Left:
            target = cur < 0 ? 0 : qMax(cur - 1, 0);
            break;
        case Qt::Key_Down:
        case Qt::Key_Right:
            target = cur < 0 ? 0 : qMin(cur + 1, count - 1);
            break;
        case Qt::Key_PageUp:
            target = cur < 0 ? 0 : qMax(cur - qMax(1, rowsPerPage() - 1), 0);
            break;
        case Qt::Key_PageDown:
            target = cur < 0 ? 0 : qMin(cur + qMax(1, rowsPerPage() - 1), count - 1);
            break;
        case Qt::Key_Home:
            target = 0;
            break;
        case Qt::Key_End:
            target = count - 1;
            break;
        default:
            break;
        }
    }
    if (target != -2) {
        event->accept();
        // In an empty list a navigation key is consumed without selecting anything.
        if (count > 0)
            selectByUser(target);
        return;
    }
    const QString text = event->text();
    // Only a single printable character typed without Ctrl, Alt or Meta starts a search. Control
    // characters and DEL do not.
    if (!(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) && text.size() == 1
        && text.at(0).unicode() >= 32 && text.at(0).unicode() != 127) {
        event->accept();
        keyboardSearch(text);
        return;
    }
    // Tab, Enter, Escape, Delete and shortcuts go on to the window.
    event->ignore();
}

void TListBox::keyboardSearch(const QString &search)
{
    if (search.isEmpty() || !model())
        return;
    const int count = model()->rowCount(rootIndex());
    if (count == 0)
        return;
    // Only the last character typed counts, and it is compared case-folded with the first
    // character of each line.
    const QChar wanted = search.at(search.size() - 1).toCaseFolded();
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    const int cur = !selected.isEmpty() ? selected.first().row() : currentIndex().row();
    for (int k = 1; k <= count; ++k) {
        // The search starts after the starting row and wraps around, reaching that row last.
        // Example: 5 rows from row 3 check 4, 0, 1, 2, 3. With no starting row it begins at row 0.
        const int row = ((cur < 0 ? -1 : cur) + k) % count;
        const QString line = model()->index(row, modelColumn(), rootIndex()).data(Qt::DisplayRole).toString();
        if (!line.isEmpty() && line.at(0).toCaseFolded() == wanted) {
            selectByUser(row);
            return;
        }
    }
}
