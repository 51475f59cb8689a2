#ifndef MAINWINDOW_H
#define MAINWINDOW_H

#include <QMainWindow>
#include <QMap>
#include <QString>
#include <QStringList>

class CalibrationWidget;
class ConnectionWidget;
class Dravik;
class EscConfigWidget;
class EscManager;
class FirmwareUpdateWidget;
class QAction;
class QActionGroup;
class QEvent;
class QStackedWidget;
class QTranslator;
class SerialConsoleWidget;
class TelemetryWidget;
class WindowTitleWidget;

namespace Ui {
class MainWindow;
}

// The program's only top-level window, one per process: tool bars, the connection panel dock, the page stack
// with its title, and the line that shows the active ESC. It also owns the language and the style sheet.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // The one window, built on the first call.
    static MainWindow* instance();
    ~MainWindow() override;

    // The port selected in the connection panel, for pages that need a port without an active ESC.
    QString getSelectedPortName();
    // Language codes with a loaded translation ("de", "pt_BR").
    QStringList availableLanguages();

public slots:
    void setLanguage(QString locale);
    void loadStylesheet();

protected:
    void changeEvent(QEvent* e) override;

private slots:
    void mainActionTriggered(QAction* act);
    void setActiveEscTitle();
    void activeEscChanged(int oldId, int newId);
    void escConnectionStatusChanged(Dravik* esc, bool connected);
    void escRenamed(Dravik* esc, QString newName);
    void escVersionChanged(Dravik* esc);
    void toggleCalibrationMode(bool on);
    void onEscCalibrationStarted();
    void onEscCalibrationEnded();
    void updateConnectionDockHeight(int h);
    void loadTranslations();
    void on_actionReloadStyle_triggered();
    void on_actionAbout_triggered();

private:
    explicit MainWindow();

    void migrateOldSettings();
    void readSettings();
    void writeSettings();
    void updateWindowTitle();
    void updateStackTitle();
    bool isActiveEsc(const Dravik* esc) const;

    Ui::MainWindow* ui;
    QStackedWidget* centralStackWidget = nullptr;
    WindowTitleWidget* stackTitle = nullptr;
    WindowTitleWidget* activeEscTitle = nullptr;
    WindowTitleWidget* menuTitle = nullptr;
    ConnectionWidget* connectionWidget = nullptr;
    EscConfigWidget* escConfigWidget = nullptr;
    CalibrationWidget* calibrationWidget = nullptr;
    TelemetryWidget* telemetryWidget = nullptr;
    SerialConsoleWidget* consoleWidget = nullptr;
    FirmwareUpdateWidget* firmwareWidget = nullptr;
    QWidget* settingsPage = nullptr;
    QActionGroup* pagesActionGroup = nullptr;
    EscManager* escManager = nullptr;
    QString translationsPath;
    QTranslator* currentTranslator = nullptr;
    QMap<QString, QTranslator*> translators;
    QString startLanguage;
    QString currentLanguage;
};

#endif // MAINWINDOW_H
