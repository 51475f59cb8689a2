#ifndef CONNECTIONWIDGET_H
#define CONNECTIONWIDGET_H

#include "dravik.h"
#include "portinfo.h"
#include <QCoreApplication>

#include <QDockWidget>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
class DravikSerialLink;
class EscManager;
class PortEnumerator;
class QAction;
class QComboBox;
class QFrame;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLayoutItem;
class QListWidget;
class QListWidgetItem;
class QSpacerItem;
class QToolButton;
class QVBoxLayout;
class StatusWidget;
class WindowTitleWidget;

// The form of the connection panel, built in code.
class Ui_ConnectionWidget
{
    // The form's texts belong to the panel's translation context.
    Q_DECLARE_TR_FUNCTIONS(ConnectionWidget)

public:
    QAction* actionAdd = nullptr;
    QAction* actionDelete = nullptr;
    QAction* actionConnect = nullptr;
    QAction* actionRefresh_Ports = nullptr;
    QAction* actionToggleListView = nullptr;
    QAction* actionRename = nullptr;
    QWidget* dockWidgetContents = nullptr;
    QGridLayout* gridLayout = nullptr;
    QFrame* frame_escList = nullptr;
    QGridLayout* gridLayout_escList = nullptr;
    QToolButton* btn_toggleEscList = nullptr;
    QToolButton* btn_add = nullptr;
    QToolButton* btn_rename = nullptr;
    QSpacerItem* verticalSpacer = nullptr;
    QVBoxLayout* verticalLayout_escList = nullptr;
    QListWidget* connectedEscList = nullptr;
    QComboBox* connectedEscCombo = nullptr;
    QToolButton* btn_rename_2 = nullptr;
    QFrame* frame_connection = nullptr;
    QGridLayout* gridLayout_connection = nullptr;
    QLabel* label_portName = nullptr;
    QHBoxLayout* horizontalLayout_20 = nullptr;
    QComboBox* portName = nullptr;
    QToolButton* btn_reloadPorts = nullptr;
    QLabel* label_portSpeed = nullptr;
    QComboBox* portSpeed = nullptr;
    QToolButton* btn_connect = nullptr;
    QToolButton* btn_remove = nullptr;
    QSpacerItem* horizontalSpacer = nullptr;
    QLabel* label_title_escList = nullptr;
    QLabel* label_title_connection = nullptr;
    QLabel* label_status = nullptr;

    void setupUi(QDockWidget* ConnectionWidget);
    void retranslateUi(QDockWidget* ConnectionWidget);
};

// The dock through which the user picks a port and a speed, sees every ESC the manager holds, chooses the one
// to work with, and connects, disconnects, renames and removes ESCs. Every step is reported in the status
// log, which the panel creates and holds.
class ConnectionWidget : public QDockWidget
{
    Q_OBJECT

public:
    // Item data roles of the port list. The port name is the user role; the entry's text is rebuilt from
    // its base text and tag, so a translated tag is never doubled and brackets in a device name are no tag.
    enum PortRole { PortNameRole = Qt::UserRole, PortBaseTextRole = Qt::UserRole + 1, PortTagRole = Qt::UserRole + 2 };
    enum PortTag { NoTag = 0, InvalidPortTag = 1, UsedPortTag = 2 };
    static const QString NoPortsData; // "[no ports]"

    // Where the panel learns which ports exist: the port enumerator unless a source is set (null restores
    // it). Lets a machine with serial ports of its own stand in for one without any.
    using PortSource = QList<PortInfo> (*)();
    static void setPortSource(PortSource source);

    explicit ConnectionWidget(QWidget* parent = nullptr);
    ~ConnectionWidget() override;

    Ui_ConnectionWidget* form() const { return ui; }
    Dravik* getCurrentEsc() const { return currentEsc.data(); }
    bool isConnecting() const { return connecting; }
    bool isReconnectPending() const { return reconnectPending; }

signals:
    void heightChanged(int h);

public slots:
    void writeSettings();
    QList<QString> getCurrentPorts();
    bool isPortSelected();
    bool isPortValid(QString pname);
    void setPortName(QString name);
    // The parameter editor's speed change: selects the speed and reconnects a connected current ESC.
    void setBaudRate(int rate);
    void newConnection(QString name = QString());
    void setStatusText(QString txt, QString lvl = QStringLiteral("default"));
    // Calibration mode: the ESC list and selector cannot be used while it lasts.
    void toggleCalibrationMode(bool on);
    // While a firmware update runs, Connect would open the port the flashing program writes (or reconnect the
    // ESC the update has just sent into its bootloader): the action stays disabled until the update ends.
    void setConnectLocked(bool locked);
    QString getSelectedPortName();

protected slots:
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    void loadSettings();
    void escSelected(int escId);
    // `err` is rich text: callers escape the names they put into it.
    void portError(QString err);
    bool setLinkSpeed(DravikSerialLink* link);
    bool setLinkPort(DravikSerialLink* link);

private slots:
    void setupPortList();
    void setConnectionProperties(DravikSerialLink* link);
    void toggleRenameBtns();
    void updateConnectedList(QList<Dravik*> list = QList<Dravik*>());
    void activeEscChanged(int oldId, int newId);
    void escWasRemoved(int id);
    void escConnectionChanged(Dravik* esc, bool conn);
    void onEscCommReady(Dravik* esc, bool rdy);
    void onEscVersionChanged(Dravik* esc);
    void onEscSerialNoChanged(Dravik* esc, QString serno);
    void linkError(Dravik* esc, QString name, QString err);
    void doConnect();
    bool doDisonnect(); // spelt so on purpose: the slot is known by this name
    void doReconnect(Dravik* esc);
    void switchSelectorType(bool exp);
    void setStrings();
    void retranslateUi();
    void on_connectedEscList_itemPressed(QListWidgetItem* item);
    void on_connectedEscCombo_activated(int index);
    void on_actionConnect_toggled(bool arg1);
    void on_actionConnect_triggered();
    void on_actionAdd_triggered();
    void on_actionDelete_triggered();
    void on_actionRefresh_Ports_triggered();
    void on_actionToggleListView_triggered(bool checked);
    void on_portName_activated(int index);
    void on_portSpeed_activated(int index);
    void on_actionRename_triggered();

private:
    // Fills a template's place-holders in one pass with HTML-escaped values, for the rich-text status log.
    static QString fill(const QString& templ, const QString& a1);
    void setPortEntryTag(int index, int tag);
    QString portEntryText(int index) const;
    int placeholderIndex() const;
    void selectSpeed(int rate);
    // doReconnect with the current ESC, once the user's pick in a combo box has returned.
    void queueReconnect();
    // The Disconnect and the removal the user presses, run once the press has been delivered.
    void queueDisconnect();
    void queueRemoval();
    // Delete for the current ESC, unless its removal is already on its way.
    void showDeleteAction();
    // Connect as `link` stands (unless an attempt is under way), disabled while an update holds it.
    void showConnectAction(const DravikSerialLink* link);
    // What the settings keep: the port and speed last chosen, never a blank left by an absent device.
    void rememberSelection();
    // The serial-number log of production stations: off unless both settings turn it on.
    static bool serialLogEnabled();
    void logSerialNumber(Dravik* esc, const QString& serno);

    Ui_ConnectionWidget* ui;
    int defaultBaudRate = 230400;
    PortEnumerator* portEnumerator = nullptr;
    EscManager* escManager = nullptr;
    QPointer<Dravik> currentEsc;
    int currentEscId = 0;
    QLayoutItem* escListItem = nullptr;
    QLayoutItem* escComboItem = nullptr;
    WindowTitleWidget* escListTitle = nullptr;
    WindowTitleWidget* connectionTitle = nullptr;
    QPointer<StatusWidget> statusWidget;
    bool connecting = false;
    bool reconnectPending = false;
    bool connectLocked = false;
    // A Disconnect pressed and not yet over: the connect action stays as the press left it.
    bool disconnectQueued = false;
    // The ESCs whose removal the user pressed and the manager has not yet reported.
    QSet<int> removalsQueued;
    QString txtEscConnections;
    QString txtConnectionProperties;
    QString txtNewConnectionProperties;
    QString txtNewConnection;
    QString txtConnect;
    QString txtConnecting;
    QString txtDisconnecting;
    QString txtDisconnect;

    QString settingsPortName;
    int settingsBaudRate = 230400;

    static bool firstResize;
};

#endif // CONNECTIONWIDGET_H
