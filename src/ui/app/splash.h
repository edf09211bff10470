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

    // How long the splash stays once its count starts.
    static constexpr int HoldMs = 5000;
    // Sets the timer's interval to holdMs and restarts its count: the splash
    // may close holdMs from now (the program's is HoldMs; a test's shorter).
    void StartHold(int holdMs = HoldMs);

    void FormCreate();
    void TimerTimer();
    void FormCloseQuery(bool &canClose);
};
