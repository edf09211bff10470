#pragma once
// The main window's list of entries: a list view that behaves like the
// single-selection list box the program was designed on.
//
// - A left click (also on the row already selected), a drag across rows, the
//   navigation keys and a typed character that finds an entry are user
//   selections: each emits userSelected(). Selections made by the program
//   (setCurrentIndex, the selection model) emit nothing.
// - A right or middle click changes neither the selection nor the focus; the
//   right click only opens the context menu.
// - A typed character moves to the next entry, after the selected one and
//   wrapping around, whose line begins with it (letter case ignored).
// - No hover tracking, so the mouse passing over rows repaints nothing.
// - Focus: the list asks for the keyboard focus when its rows change, its
//   selection changes, it scrolls, or its window is activated or uncovered
//   (also by a menu closing over its rows).
//   The request is granted by the next row drawn (rowDrawn()), never while a
//   modal window or a pop-up is open, and it lapses when the user moves the
//   focus elsewhere or when a repaint draws no row.
// - Rows all have the delegate's height and span the list's width: a row's
//   place is computed from its position, so that inserting or removing one
//   costs what the model's signal costs, never a layout of every row (the
//   list view's own layout walks all rows at each change). The vertical
//   scroll bar counts rows.
#include <QListView>
#include <QPointer>

class QWindow;

class TListBox : public QListView
{
    Q_OBJECT
public:
    explicit TListBox(QWidget *parent = nullptr);

    void setModel(QAbstractItemModel *model) override;
    void setSelectionModel(QItemSelectionModel *selectionModel) override;

    // Called for every row drawn: grants a pending focus request (after the
    // paint, from the event loop).
    void rowDrawn();
    // Counts the paints of the rows: rows drawn with the same count belong to
    // one paint.
    int paintCount() const { return m_paints; }
    // A window of the program (a menu) that covered globalRect has gone:
    // when it lay over the rows, they are drawn again and ask for the focus.
    void uncovered(const QRect &globalRect);
    // Rows per page for Page Up/Page Down.
    int rowsPerPage() const;

    QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint &point) const override;
    void doItemsLayout() override;

signals:
    // The user selected an entry with the mouse or the keyboard.
    void userSelected();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyboardSearch(const QString &search) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event = nullptr) const override;
    void updateGeometries() override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    void scrollContentsBy(int dx, int dy) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;
    bool isIndexHidden(const QModelIndex &index) const override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;

private:
    void requestFocus();
    void watchWindow();
    void selectByUser(int row);
    int rowAt(const QPoint &viewportPos, bool clamp) const;
    int rowCount() const;
    QSize itemSize() const;
    int fullRowsShown() const;

    bool m_focusWanted = false;
    bool m_focusQueued = false;
    bool m_dragging = false;
    int m_paints = 0;
    QPointer<QWidget> m_window;
    QPointer<QWindow> m_windowHandle;
};
