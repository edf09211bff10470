#pragma once
// The About window: the company name and the product title in drawn-shadow
// lettering above a short description. Modal; built afresh at each opening
// and freed when closed; only its "&Fermer" button closes it.
#include <QDialog>

class GTForm;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class TPanel;

class TAboutForm : public QDialog
{
    Q_OBJECT
public:
    explicit TAboutForm(QWidget *parent = nullptr);

    TPanel *Panel1 = nullptr;
    QLabel *LblCompany1 = nullptr;
    QLabel *LLblCompany2 = nullptr;
    QLabel *LbLCompany3 = nullptr;
    TPanel *Panel3 = nullptr;
    QLabel *LblProduit1 = nullptr;
    QLabel *LblProduit2 = nullptr;
    TPanel *Panel4 = nullptr;
    QPlainTextEdit *Memo1 = nullptr;
    TPanel *Panel2 = nullptr;
    QPushButton *BtnClose = nullptr;
    GTForm *GTForm1 = nullptr;

    void BtnCloseClick();
    // Lets the window close only when BtnClose asked: a close request of the
    // window manager (or any other) leaves it open.
    void FormCloseQuery(bool &canClose);
    void FormClose();

public slots:
    // The window has no cancel button: Escape does not close it.
    void reject() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_closeByButton = false;
};
