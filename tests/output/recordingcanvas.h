#pragma once
// A print canvas that records what is asked of it, one text per operation:
//   "begin", "page", "end", "font <face>[ italic][ fixed] <points>",
//   "<x>,<y> <text>".
// The height of any text is four pixels per point of the current font.
#include "core/output/printlist.h"
#include "core/errors.h"

#include <QStringList>

struct RecordingCanvas : PrintCanvas
{
    int pageHeight = 3300;
    int resolution = 300;
    bool failBegin = false;

    QStringList ops;
    PrintFont font;

    void BeginDoc() override
    {
        if (failBegin)
            throw Exception(QStringLiteral("refus"));
        ops << QStringLiteral("begin");
    }
    void NewPage() override { ops << QStringLiteral("page"); }
    void EndDoc() override { ops << QStringLiteral("end"); }
    int PageHeight() override { return pageHeight; }
    int VerticalResolution() override { return resolution; }
    void SetFont(const PrintFont &f) override
    {
        font = f;
        ops << QStringLiteral("font %1%2%3 %4")
                   .arg(f.face, f.italic ? QStringLiteral(" italic") : QString(),
                        f.fixedPitch ? QStringLiteral(" fixed") : QString())
                   .arg(f.pointSize);
    }
    int TextHeight(const QString &) override { return font.pointSize * 4; }
    void TextOut(int x, int y, const QString &text) override
    {
        ops << QStringLiteral("%1,%2 %3").arg(x).arg(y).arg(text);
    }
};
