#pragma once
// KelvoRestart's one window: a teal borderless status form whose hidden button, clicked
// through the event queue once the window shows, finishes an update and starts the main
// program again.

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

/// The pauses of the finishing pass in milliseconds (tests shorten them).
struct TRestartTimings {
    int beforeEnd = 3000;   ///< after the window shows, before the main program is ended
    int graceEnd = 3000;    ///< polite end request before the main program is killed
    int afterEnd = 2000;    ///< after the main program has ended
    int showResult = 3000;  ///< the result stays on screen before the restart
};

class TFormMain : public QWidget {
    Q_OBJECT
public:
    /// Uses the restarter's own program file to find the program folder.
    explicit TFormMain(QWidget* parent = nullptr);
    /// `ownProgramPath`: the restarter's file, whose folder is the program folder; an empty
    /// path stands for a module that cannot be determined.
    TFormMain(const QString& ownProgramPath, const TRestartTimings& timings, QWidget* parent = nullptr);

    /// The finishing pass: ends the folder's main program, installs the verified package,
    /// removes the marker on success, starts the main program in every case, closes.
    void Button1Click();

    /// True once an error has turned the form red.
    bool failed() const;

    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;  ///< why an installation failed; hidden otherwise
    QPushButton* Button1 = nullptr;

private:
    void build();
    void fail(const QString& text, const QString& reason = {});
    void pause(int ms);

    QString ownProgramPath_;
    TRestartTimings timings_;
};
