#pragma once
// Keys that every window of the program answers alike, as the desktops it
// runs on do, where Qt leaves them to each widget:
// - Enter, or the keypad's Enter, on a focused push button or tool button
//   presses it, in a dialog or not. Enter anywhere else keeps its own role:
//   the edit fields' moves, a dialog's default button (also from a check box).
// - F1 asks for the help of the window in front.
// One object, installed on the application; a window's key preview sees each
// key before it.
#include <QObject>
#include <functional>

class QWidget;

class KeyConventions : public QObject
{
    Q_OBJECT
public:
    // Receives the window the key was typed in (for a pop-up menu or
    // suggestion list, the window it belongs to).
    using HelpRequest = std::function<void(QWidget *window)>;

    // Installs the conventions on the application once and sets what F1
    // does; a later call only replaces that. An empty help leaves F1 alone.
    static KeyConventions *Install(HelpRequest help);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit KeyConventions(QObject *parent);
    HelpRequest m_help;
};
