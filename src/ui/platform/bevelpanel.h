#pragma once
// A panel with an inner and an outer bevel, each none, raised or lowered.
#include <QFrame>

class TPanel : public QFrame
{
    Q_OBJECT
public:
    enum Bevel { None, Raised, Lowered };

    explicit TPanel(QWidget *parent = nullptr, Bevel inner = Raised, Bevel outer = Lowered, int bevelWidth = 1);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Bevel m_inner;
    Bevel m_outer;
    int m_width;
};
