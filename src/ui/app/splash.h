#pragma once
// The start-up window: logo, embossed title and version, shown for at least
// five seconds while the main window is being built.
#include <QWidget>

class GTForm;
class QLabel;
class QTimer;
class TPanel;

class TSplashScreenForm : public QWidget
{
    Q_OBJECT
public:
    explicit TSplashScreenForm(QWidget *parent = nullptr);

    TPanel *Panel1 = nullptr;
    TPanel *Panel2 = nullptr;
    TPanel *Panel3 = nullptr;
    QLabel *Image1 = nullptr;
    TPanel *TitlePanel = nullptr;
    QLabel *LblProduit1 = nullptr;
    QLabel *LblProduit2 = nullptr;
    QLabel *LblVersion = nullptr;
    QTimer *Timer = nullptr;
    GTForm *GTForm1 = nullptr;

    void FormCreate();
    void TimerTimer();
    void FormCloseQuery(bool &canClose);
};
