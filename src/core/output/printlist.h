#pragma once
// The printed list: a header line on every page, then the entries in list
// order, one per line, in one of four layouts:
//   0 with remarks, airy      1 with remarks, compact
//   2 without remarks, airy   3 without remarks, compact
// The layout engine draws on a PrintCanvas; every position and height is in
// the canvas's device pixels.
#include <QByteArray>
#include <QList>
#include <QString>

struct PrintFont
{
    QString face;
    bool italic = false;
    bool fixedPitch = false; // false: the face's default pitch
    int pointSize = 0;

    bool operator==(const PrintFont &) const = default;
};

// What printing needs of a printer. Failures are thrown as Exception (French
// message); a canvas whose document could not begin has printed nothing.
class PrintCanvas
{
public:
    virtual ~PrintCanvas() = default;

    virtual void BeginDoc() = 0;
    // Ends the current page and begins the next.
    virtual void NewPage() = 0;
    virtual void EndDoc() = 0;

    // Printable height of a page and vertical pixels per inch.
    virtual int PageHeight() = 0;
    virtual int VerticalResolution() = 0;

    virtual void SetFont(const PrintFont &font) = 0;
    // Height of text in the current font.
    virtual int TextHeight(const QString &text) = 0;
    // Draws text with its top-left corner at (x, y).
    virtual void TextOut(int x, int y, const QString &text) = 0;
};

constexpr int PrintLeftMargin = 5;
// Width of a line of the layouts without remarks: name, dots, number.
constexpr int DotLeaderWidth = 38;

// Header text for a book: "Velmorin  [Parlivre: " + file name + "]".
QString PrintHeaderText(const QString &bookFile);

// The text printed for one entry line in a layout: the line itself in layouts
// 0 and 1; name, dot leaders and number over 38 columns in layouts 2 and 3.
QString PrintEntryText(const QByteArray &line, int layout);

// One print run: the state lives from PrintList's start to its end.
class ListPrinter
{
public:
    // lines: Windows-1252 entry lines in list order.
    ListPrinter(PrintCanvas &canvas, const QString &bookFile, const QList<QByteArray> &lines);

    // Prints the whole list in layout (0 to 3). Canvas errors propagate; the
    // document is then neither ended nor aborted here.
    void PrintList(int layout);
    // Header font, header line at the current position, then the entry font
    // and the entry line height. Runs at the top of every page.
    void PrintPageHeader(int layout);

    int CurrentY = 0;
    int LeftMargin = PrintLeftMargin;
    int LineHeight = 0;

private:
    int lineGap(int layout);

    PrintCanvas &m_canvas;
    QString m_bookFile;
    QList<QByteArray> m_lines; // shared, not copied
};

inline void PrintList(PrintCanvas &canvas, int layout, const QString &bookFile, const QList<QByteArray> &lines)
{
    ListPrinter(canvas, bookFile, lines).PrintList(layout);
}
