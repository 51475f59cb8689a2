#include "connectionwidget.h"

#include "dravik.h"
#include "dravikseriallink.h"
#include "escmanager.h"
#include "portenumerator.h"
#include "statuswidget.h"
#include "windowtitlewidget.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSettings>
#include <QSpacerItem>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcConnectionPanel, "kelmo.shell.connection")

namespace {

// Speeds offered in the speed combo, in this order. Each becomes an item whose data is the integer
// rate, so findData(rate) in selectSpeed and setBaudRate matches only these exact values.
const int PortSpeeds[] = {110,   300,   600,   1200,   2400,   4800,   9600,   14400,  19200,
                          38400, 56000, 57600, 115200, 128000, 230400, 256000, 460800, 921600};
// Speed that loadSettings shows when the stored rate is not in PortSpeeds; it is in the table, so
// selectSpeed finds it.
constexpr int FallbackBaudRate = 230400;

// The value a production station puts under "SAVE_SERIAL_NUMBERS_KEY"; compared exactly.
const QString SerialLogKey = QStringLiteral("Qm7%tR2pLx9!vB4nZe8w");

// Creates a named tool button parented to parent; autoRaise gives the flat look that is raised
// only under the mouse.
QToolButton* makeToolButton(QWidget* parent, const char* name, bool autoRaise)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoRaise(autoRaise);
    return b;
}

// Rows never wider than the list's viewport, so the view elides their text.
class FitToViewDelegate : public QStyledItemDelegate
{
public:
    // The delegate is parented to the view, so it is deleted with the view and its view pointer
    // stays valid for the delegate's whole life.
    explicit FitToViewDelegate(QAbstractItemView* view) : QStyledItemDelegate(view), view(view) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // Example: a name needing 400 pixels in a 150-pixel viewport gets a 150-pixel hint, so
        // with ElideMiddle the row keeps the start and the port-bearing end with an ellipsis
        // between them.
        size.setWidth(qMin(size.width(), view->viewport()->width()));
        return size;
    }

private:
    QAbstractItemView* view;
};

// A tool tip that looks like markup is shown as markup; a name is shown as written.
QString plainToolTip(const QString& text)
{
    // Text that does not look like markup is returned unchanged. Text that does is escaped and
    // wrapped in a pre-spaced paragraph, so a name such as "<b>x</b>" shows its angle brackets
    // instead of turning bold.
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style='white-space:pre'>%1</p>").arg(text.toHtmlEscaped());
}

} // namespace

namespace {
// Optional replacement for PortEnumerator::getPorts, installed by setPortSource; null means real
// enumeration. It sits at file scope, so it applies to every panel.
ConnectionWidget::PortSource portSource = nullptr;

QList<PortInfo> listPorts()
{
    // Every port listing here (getCurrentPorts and setupPortList) goes through this function, so
    // an installed source also governs the validity checks.
    return portSource ? portSource() : PortEnumerator::getPorts();
}
} // namespace

// Item data of the placeholder entry in the port combo; isPortSelected and placeholderIndex
// compare against it so it is never taken for a real port name.
const QString ConnectionWidget::NoPortsData = QStringLiteral("[no ports]");

void ConnectionWidget::setPortSource(PortSource source)
{
    portSource = source;
}
// Static, so it is shared by every ConnectionWidget: only the first resize of the first panel in
// the process re-runs switchSelectorType.
bool ConnectionWidget::firstResize = true;

// ---------------------------------------------------------------------------------------------------------------
// Form

void Ui_ConnectionWidget::setupUi(QDockWidget* ConnectionWidget)
{
    // A name already set by the caller is kept.
    if (ConnectionWidget->objectName().isEmpty())
        ConnectionWidget->setObjectName(QStringLiteral("ConnectionWidget"));
    ConnectionWidget->setEnabled(true);
    ConnectionWidget->resize(683, 180);
    // The dock can only be closed, not floated or moved, and it docks only at the top.
    ConnectionWidget->setFeatures(QDockWidget::DockWidgetClosable);
    ConnectionWidget->setAllowedAreas(Qt::TopDockWidgetArea);

    actionAdd = new QAction(ConnectionWidget);
    actionAdd->setObjectName(QStringLiteral("actionAdd"));
    // Checked while no ESC is current: newConnection sets it and activeEscChanged clears it, and
    // the On icon shows that state.
    actionAdd->setCheckable(true);
    actionAdd->setChecked(true);
    QIcon addIcon;
    addIcon.addFile(QStringLiteral(":/icons/add"), QSize(), QIcon::Normal, QIcon::Off);
    addIcon.addFile(QStringLiteral(":/icons/add_on"), QSize(), QIcon::Normal, QIcon::On);
    actionAdd->setIcon(addIcon);

    actionDelete = new QAction(ConnectionWidget);
    actionDelete->setObjectName(QStringLiteral("actionDelete"));
    QIcon deleteIcon;
    deleteIcon.addFile(QStringLiteral(":/icons/delete"), QSize(), QIcon::Normal, QIcon::Off);
    // The disabled icon is the one seen most of the time, because the constructor disables Delete
    // and showDeleteAction enables it only for a current ESC with no removal queued.
    deleteIcon.addFile(QStringLiteral(":/icons/delete_disable"), QSize(), QIcon::Disabled, QIcon::Off);
    deleteIcon.addFile(QStringLiteral(":/icons/delete_hover"), QSize(), QIcon::Active, QIcon::On);
    actionDelete->setIcon(deleteIcon);

    actionConnect = new QAction(ConnectionWidget);
    actionConnect->setObjectName(QStringLiteral("actionConnect"));
    actionConnect->setCheckable(true);
    QIcon connectIcon;
    connectIcon.addFile(QStringLiteral(":/icons/play"), QSize(), QIcon::Normal, QIcon::Off);
    // Play icon while unchecked and stop icon while checked; showConnectAction sets the check from
    // link->isConnected().
    connectIcon.addFile(QStringLiteral(":/icons/stop"), QSize(), QIcon::Normal, QIcon::On);
    actionConnect->setIcon(connectIcon);

    actionRefresh_Ports = new QAction(ConnectionWidget);
    actionRefresh_Ports->setObjectName(QStringLiteral("actionRefresh_Ports"));
    actionRefresh_Ports->setIcon(QIcon(QStringLiteral(":/icons/refresh")));

    actionToggleListView = new QAction(ConnectionWidget);
    actionToggleListView->setObjectName(QStringLiteral("actionToggleListView"));
    // Checked means the expanded list view. switchSelectorType reads and sets this state, and
    // writeSettings stores it as ESC_LIST_EXPANDED.
    actionToggleListView->setCheckable(true);

    actionRename = new QAction(ConnectionWidget);
    actionRename->setObjectName(QStringLiteral("actionRename"));
    actionRename->setIcon(QIcon(QStringLiteral(":/icons/rename")));

    // The contents widget has no parent until setWidget at the end hands it to the dock.
    dockWidgetContents = new QWidget();
    dockWidgetContents->setObjectName(QStringLiteral("dockWidgetContents"));
    gridLayout = new QGridLayout(dockWidgetContents);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setSpacing(0);
    gridLayout->setContentsMargins(0, 0, 0, 0);

    label_title_escList = new QLabel(dockWidgetContents);
    label_title_escList->setObjectName(QStringLiteral("label_title_escList"));
    // Both title labels and label_status are placeholders: the ConnectionWidget constructor
    // removes them, deletes them and nulls the pointers, which is why retranslateUi checks them
    // before use.
    gridLayout->addWidget(label_title_escList, 0, 0);
    label_title_connection = new QLabel(dockWidgetContents);
    label_title_connection->setObjectName(QStringLiteral("label_title_connection"));
    gridLayout->addWidget(label_title_connection, 0, 1);

    // ESC list frame
    frame_escList = new QFrame(dockWidgetContents);
    frame_escList->setObjectName(QStringLiteral("frame_escList"));
    frame_escList->setFrameShape(QFrame::NoFrame);
    gridLayout_escList = new QGridLayout(frame_escList);
    gridLayout_escList->setObjectName(QStringLiteral("gridLayout_escList"));
    gridLayout_escList->setHorizontalSpacing(1);
    gridLayout_escList->setVerticalSpacing(0);
    gridLayout_escList->setContentsMargins(9, 8, 15, 4);

    btn_toggleEscList = makeToolButton(frame_escList, "btn_toggleEscList", true);
    btn_toggleEscList->setCheckable(true);
    btn_toggleEscList->setChecked(true);
    btn_toggleEscList->setArrowType(Qt::DownArrow);
    gridLayout_escList->addWidget(btn_toggleEscList, 0, 0, Qt::AlignLeft | Qt::AlignTop);

    btn_add = makeToolButton(frame_escList, "btn_add", true);
    btn_add->setCheckable(true);
    gridLayout_escList->addWidget(btn_add, 1, 0, Qt::AlignLeft | Qt::AlignTop);

    btn_rename = makeToolButton(frame_escList, "btn_rename", true);
    gridLayout_escList->addWidget(btn_rename, 2, 0);

    // The expanding spacer under the buttons pushes them to the top of the column.
    verticalSpacer = new QSpacerItem(20, 0, QSizePolicy::Minimum, QSizePolicy::Expanding);
    gridLayout_escList->addItem(verticalSpacer, 3, 0);

    verticalLayout_escList = new QVBoxLayout();
    verticalLayout_escList->setObjectName(QStringLiteral("verticalLayout_escList"));
    verticalLayout_escList->setSpacing(0);
    // A margin of -1 keeps the style's default, so only the top margin is forced to zero.
    verticalLayout_escList->setContentsMargins(-1, 0, -1, -1);

    // The list and the combo both start in this layout; the constructor takes both out, and
    // switchSelectorType puts back only one at a time.
    connectedEscList = new QListWidget(frame_escList);
    connectedEscList->setObjectName(QStringLiteral("connectedEscList"));
    // A fixed size means a long name never widens the panel; the delegate and the elide mode
    // shorten it instead.
    connectedEscList->setFixedSize(165, 90);
    connectedEscList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    connectedEscList->setSelectionMode(QAbstractItemView::SingleSelection);
    connectedEscList->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    connectedEscList->setDragDropMode(QAbstractItemView::NoDragDrop);
    // Names end with the port, which is what tells two connections apart: cut in the middle. A row as wide
    // as its name would scroll sideways instead and never be cut.
    connectedEscList->setTextElideMode(Qt::ElideMiddle);
    connectedEscList->setItemDelegate(new FitToViewDelegate(connectedEscList));
    verticalLayout_escList->addWidget(connectedEscList, 0, Qt::AlignTop);

    connectedEscCombo = new QComboBox(frame_escList);
    connectedEscCombo->setObjectName(QStringLiteral("connectedEscCombo"));
    connectedEscCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    verticalLayout_escList->addWidget(connectedEscCombo, 0, Qt::AlignTop);

    // The selector spans rows 0 to 3 in column 1, beside the toggle, add and rename buttons.
    gridLayout_escList->addLayout(verticalLayout_escList, 0, 1, 4, 1);

    // btn_rename_2 sits to the right of the selector for the combo view, and btn_rename sits in
    // the button column for the list view; toggleRenameBtns shows at most one of them.
    btn_rename_2 = makeToolButton(frame_escList, "btn_rename_2", true);
    gridLayout_escList->addWidget(btn_rename_2, 0, 2);

    // Expanded layout: the frame spans rows 1 and 2. switchSelectorType re-adds it with a span of
    // two rows or one.
    gridLayout->addWidget(frame_escList, 1, 0, 2, 1);

    // Connection properties frame
    frame_connection = new QFrame(dockWidgetContents);
    frame_connection->setObjectName(QStringLiteral("frame_connection"));
    gridLayout_connection = new QGridLayout(frame_connection);
    gridLayout_connection->setObjectName(QStringLiteral("gridLayout_connection"));
    gridLayout_connection->setVerticalSpacing(0);
    gridLayout_connection->setContentsMargins(9, 7, 6, 3);

    label_portName = new QLabel(frame_connection);
    label_portName->setObjectName(QStringLiteral("label_portName"));
    gridLayout_connection->addWidget(label_portName, 0, 0);

    horizontalLayout_20 = new QHBoxLayout();
    horizontalLayout_20->setObjectName(QStringLiteral("horizontalLayout_20"));
    horizontalLayout_20->setSpacing(1);
    portName = new QComboBox(frame_connection);
    portName->setObjectName(QStringLiteral("portName"));
    portName->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    horizontalLayout_20->addWidget(portName);
    // The constructor hides this button; port changes come in through the enumerator's
    // notifications instead.
    btn_reloadPorts = makeToolButton(frame_connection, "btn_reloadPorts", true);
    btn_reloadPorts->setIconSize(QSize(18, 18));
    horizontalLayout_20->addWidget(btn_reloadPorts);
    gridLayout_connection->addLayout(horizontalLayout_20, 0, 1);

    label_portSpeed = new QLabel(frame_connection);
    label_portSpeed->setObjectName(QStringLiteral("label_portSpeed"));
    gridLayout_connection->addWidget(label_portSpeed, 0, 2);

    portSpeed = new QComboBox(frame_connection);
    portSpeed->setObjectName(QStringLiteral("portSpeed"));
    portSpeed->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    gridLayout_connection->addWidget(portSpeed, 0, 3);

    btn_connect = makeToolButton(frame_connection, "btn_connect", false);
    btn_connect->setCheckable(true);
    btn_connect->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    btn_connect->setIconSize(QSize(16, 18));
    gridLayout_connection->addWidget(btn_connect, 0, 4);

    btn_remove = makeToolButton(frame_connection, "btn_remove", true);
    btn_remove->setIconSize(QSize(19, 18));
    gridLayout_connection->addWidget(btn_remove, 0, 5);

    horizontalSpacer = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    gridLayout_connection->addItem(horizontalSpacer, 0, 6);

    gridLayout->addWidget(frame_connection, 1, 1, Qt::AlignTop);

    label_status = new QLabel(dockWidgetContents);
    label_status->setObjectName(QStringLiteral("label_status"));
    label_status->setProperty("statusStyle", QStringLiteral("default"));
    gridLayout->addWidget(label_status, 2, 1);

    ConnectionWidget->setWidget(dockWidgetContents);

    // setDefaultAction makes each button mirror its action's text, icon and check state and
    // trigger it when clicked; actionRename drives two buttons.
    btn_toggleEscList->setDefaultAction(actionToggleListView);
    btn_add->setDefaultAction(actionAdd);
    btn_rename->setDefaultAction(actionRename);
    btn_rename_2->setDefaultAction(actionRename);
    btn_reloadPorts->setDefaultAction(actionRefresh_Ports);
    btn_connect->setDefaultAction(actionConnect);
    btn_remove->setDefaultAction(actionDelete);

    // Keyboard focus runs from port to reload, then speed, then connect.
    QWidget::setTabOrder(portName, btn_reloadPorts);
    QWidget::setTabOrder(btn_reloadPorts, portSpeed);
    QWidget::setTabOrder(portSpeed, btn_connect);

    // connectSlotsByName links the dock's on_<object>_<signal> slots (on_actionConnect_triggered,
    // on_portName_activated and the rest) to these objects by object name, so changing an object
    // name here cuts that slot off.
    retranslateUi(ConnectionWidget);
    QMetaObject::connectSlotsByName(ConnectionWidget);
}

// Called from setupUi and on language change. ConnectionWidget::retranslateUi runs after it and
// overwrites the texts that depend on state, such as the connect action and the titles.
void Ui_ConnectionWidget::retranslateUi(QDockWidget* ConnectionWidget)
{
    ConnectionWidget->setWindowTitle(tr("ESC Connection"));

    actionAdd->setText(tr("Add"));
    actionAdd->setToolTip(
        tr("<html><head/><body><p>Add a new ESC connection. <br/>Shortcut: CTRL-N</p></body></html>"));
    // The shortcut strings go through tr, so a translation can change the keys as well.
    actionAdd->setShortcut(QKeySequence(tr("Ctrl+N")));

    actionDelete->setText(tr("Delete"));
    actionDelete->setToolTip(
        tr("<html><head/><body><p>Remove the current ESC. <br/>Shortcut: CTRL-SHIFT-R</p></body></html>"));
    actionDelete->setShortcut(QKeySequence(tr("Ctrl+Shift+R")));

    actionConnect->setText(tr("Connect"));
    // on_actionConnect_toggled later sets both the text and the icon text from txtConnect or
    // txtDisconnect.
    actionConnect->setIconText(QStringLiteral("Connect"));
    actionConnect->setToolTip(tr("<html><head/><body><p>Connect or disconnect the selected link. <br/>Shortcut: "
                                 "CTRL-SHIFT-C</p></body></html>"));
    actionConnect->setShortcut(QKeySequence(tr("Ctrl+Shift+C")));

    actionRefresh_Ports->setText(tr("Refresh Ports"));
    actionRefresh_Ports->setToolTip(
        tr("<html><head/><body><p>Refresh the list of serial ports<br/>Shortcut: CTRL-SHIFT-R</p></body></html>"));
    actionRefresh_Ports->setShortcut(QKeySequence(tr("Ctrl+Shift+R")));

    actionToggleListView->setText(tr("Toggle List View"));
    actionToggleListView->setToolTip(
        tr("<html><head/><body><p>Expand/Collapse the list of ESCs. <br/>Shortcut: CTRL-E</p></body></html>"));
    actionToggleListView->setShortcut(QKeySequence(tr("Ctrl+E")));

    actionRename->setText(tr("Rename"));
    actionRename->setToolTip(
        tr("<html><head/><body><p>Rename the selected ESC. <br/>Shortcut: CTRL-R</p></body></html>"));
    actionRename->setShortcut(QKeySequence(tr("Ctrl+R")));

    // The labels are null once the ConnectionWidget constructor has replaced them.
    if (label_title_escList)
        label_title_escList->setText(tr("ESC List"));
    if (label_title_connection)
        label_title_connection->setText(tr("Connection Properties"));
    if (label_status)
        label_status->setText(tr("[ not connected ]"));

    btn_toggleEscList->setText(tr("expand"));
    btn_add->setText(tr("Add"));
    btn_rename->setText(tr("Add"));
    btn_rename->setToolTip(QString());
    btn_rename_2->setText(tr("Add"));
    btn_rename_2->setToolTip(QString());
    label_portName->setText(tr("Port:"));
    btn_reloadPorts->setText(tr("Reload Ports List"));
    label_portSpeed->setText(tr("Speed:"));
    btn_remove->setText(tr("Delete"));
}

// ---------------------------------------------------------------------------------------------------------------
// Construction

ConnectionWidget::ConnectionWidget(QWidget* parent) : QDockWidget(parent), ui(new Ui_ConnectionWidget)
{
    // setupUi must come first because everything below uses ui pointers, and setStrings must run
    // before the title widgets are built from the txt strings.
    ui->setupUi(this);
    setStrings();
    // All ESC state this panel shows comes from the manager's signals connected at the end.
    escManager = EscManager::instance();

    // Owned through a raw pointer and deleted in the destructor; its plug and unplug notifications
    // re-run setupPortList.
    portEnumerator = new PortEnumerator;
    portEnumerator->setUpNotifications();

    // The form's placeholders stand where the titles and the log go.
    for (QLabel** placeholder : {&ui->label_title_escList, &ui->label_title_connection, &ui->label_status}) {
        // Each placeholder is taken out of the grid, hidden, scheduled for deletion and nulled, so
        // the form's retranslateUi skips it on a language change.
        ui->gridLayout->removeWidget(*placeholder);
        (*placeholder)->hide();
        (*placeholder)->deleteLater();
        *placeholder = nullptr;
    }
    escListTitle = new WindowTitleWidget(txtEscConnections, ui->dockWidgetContents);
    ui->gridLayout->addWidget(escListTitle, 0, 0);
    connectionTitle = new WindowTitleWidget(txtNewConnectionProperties, ui->dockWidgetContents);
    ui->gridLayout->addWidget(connectionTitle, 0, 1);
    // The status widget starts across both columns of row 2; switchSelectorType then places it
    // according to the view.
    statusWidget = StatusWidget::instance(ui->dockWidgetContents);
    ui->gridLayout->addWidget(statusWidget, 2, 0, 1, 2, Qt::AlignBottom);

    // No ESC is current yet, so Delete and Rename start disabled; showDeleteAction and
    // activeEscChanged enable them later.
    ui->actionDelete->setEnabled(false);
    ui->actionRename->setEnabled(false);
    ui->btn_connect->setText(txtConnect);
    ui->btn_reloadPorts->hide();

    // %L1 formats with the locale's digit grouping, so 115200 shows as "115,200" in English, while
    // the item data stays the int 115200 that findData looks for.
    for (int speed : PortSpeeds)
        ui->portSpeed->addItem(QStringLiteral("%L1").arg(qint64(speed), 0, 10), speed);

    // Order matters: ports must be listed before loadSettings so setPortName can find the stored
    // port, and loadSettings sets the list-view check that switchSelectorType reads below.
    setupPortList();
    loadSettings();
    updateConnectedList();

    ui->portName->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    ui->portSpeed->setSizeAdjustPolicy(QComboBox::AdjustToContents);

    // The first takeAt(0) removes the list and shifts the combo to index 0, so the second
    // takeAt(0) removes the combo. The panel owns both items until switchSelectorType puts one
    // back.
    escListItem = ui->verticalLayout_escList->takeAt(0);
    escComboItem = ui->verticalLayout_escList->takeAt(0);
    ui->connectedEscList->hide();
    ui->connectedEscCombo->hide();

    // Shows the selector named by the loaded ESC_LIST_EXPANDED value; this call also writes the
    // settings.
    switchSelectorType(ui->actionToggleListView->isChecked());

    connect(escManager, &EscManager::escListChanged, this, &ConnectionWidget::updateConnectedList);
    connect(escManager, &EscManager::escRemoved, this, &ConnectionWidget::escWasRemoved);
    connect(escManager, &EscManager::activeEscChanged, this, &ConnectionWidget::activeEscChanged);
    connect(escManager, &EscManager::escConnectionChanged, this, &ConnectionWidget::escConnectionChanged);
    connect(escManager, &EscManager::escCommReady, this, &ConnectionWidget::onEscCommReady);
    connect(escManager, &EscManager::escCommError, this, &ConnectionWidget::linkError);
    connect(escManager, &EscManager::escVersionChanged, this, &ConnectionWidget::onEscVersionChanged);
    connect(escManager, &EscManager::escSerialNoChanged, this, &ConnectionWidget::onEscSerialNoChanged);
    // Both plug and unplug rebuild the port list and its tags.
    connect(portEnumerator, &PortEnumerator::deviceDiscovered, this, &ConnectionWidget::setupPortList);
    connect(portEnumerator, &PortEnumerator::deviceRemoved, this, &ConnectionWidget::setupPortList);

    // Sets the titles and rebuilds the port-entry texts in the current language.
    retranslateUi();
}

ConnectionWidget::~ConnectionWidget()
{
    // Must run while ui still exists, because writeSettings reads actionToggleListView.
    writeSettings();
    // Deleted at once rather than deferred: the panel may outlive the event loop (shut-down), and a
    // deferred deletion would then never run.
    delete portEnumerator;
    // The selector item that is out of the layout belongs to the panel; the one inside goes with the layout.
    for (QLayoutItem* item : {escListItem, escComboItem}) {
        if (item && ui->verticalLayout_escList->indexOf(item) < 0)
            delete item;
    }
    // ui holds only pointers; the widgets it names belong to the dock's widget tree.
    delete ui;
}

// ---------------------------------------------------------------------------------------------------------------
// Helpers

QString ConnectionWidget::fill(const QString& templ, const QString& a1)
{
    // Only the argument is escaped, not the template, so a name like "a<b" shows as text in the
    // rich status line while the template's own markup stays.
    return templ.arg(a1.toHtmlEscaped());
}

void ConnectionWidget::setStrings()
{
    // Cached translations read by other methods; retranslateUi calls this again before it uses
    // them.
    txtEscConnections = tr("ESC Connections");
    txtConnectionProperties = tr("Connection Properties");
    txtNewConnectionProperties = tr("New Connection Properties");
    txtNewConnection = tr("<new connection>");
    txtConnect = tr("Connect");
    txtConnecting = tr("Connecting...");
    txtDisconnecting = tr("Disconnecting...");
    txtDisconnect = tr("Disconnect");
}

void ConnectionWidget::retranslateUi()
{
    setStrings();
    escListTitle->setText(txtEscConnections);
    // The title depends on whether an ESC is current.
    connectionTitle->setText(currentEsc ? txtConnectionProperties : txtNewConnectionProperties);
    // Entry 0 of the combo is the "new connection" item that updateConnectedList adds first.
    if (ui->connectedEscCombo->count() > 0)
        ui->connectedEscCombo->setItemText(0, txtNewConnection);
    // The form's own texts reset the connect action to "Connect" whatever its state.
    on_actionConnect_toggled(ui->actionConnect->isChecked());
    // Entry texts are rebuilt from their base text and tag, so the tags follow the language.
    for (int i = 0; i < ui->portName->count(); ++i) {
        // The placeholder has no base text or tag, so it gets its own text.
        if (ui->portName->itemData(i).toString() == NoPortsData)
            ui->portName->setItemText(i, tr("No ports found."));
        else
            ui->portName->setItemText(i, portEntryText(i));
    }
}

// The form's texts are set first and the panel's second, because the panel's version overwrites
// texts the form resets.
void ConnectionWidget::changeEvent(QEvent* e)
{
    QDockWidget::changeEvent(e);
    if (e->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
        retranslateUi();
    }
}

void ConnectionWidget::setStatusText(QString txt, QString lvl)
{
    // statusWidget is checked before use here.
    if (statusWidget)
        statusWidget->setStatusText(txt, lvl);
}

void ConnectionWidget::portError(QString err)
{
    setStatusText(tr("ERROR: %1").arg(err), QStringLiteral("error"));
}

// In calibration mode both selectors are disabled, so the user cannot change the active ESC.
void ConnectionWidget::toggleCalibrationMode(bool on)
{
    ui->connectedEscList->setEnabled(!on);
    ui->connectedEscCombo->setEnabled(!on);
}

// ---------------------------------------------------------------------------------------------------------------
// Ports and speeds

QList<QString> ConnectionWidget::getCurrentPorts()
{
    // Each call enumerates the ports again; setupPortList calls isPortValid once per combo entry.
    QList<QString> names;
    const QList<PortInfo> ports = listPorts();
    for (const PortInfo& pi : ports) {
        if (!pi.portName.isEmpty())
            names.append(pi.portName);
    }
    return names;
}

bool ConnectionWidget::isPortValid(QString pname)
{
    return getCurrentPorts().contains(pname);
}

bool ConnectionWidget::isPortSelected()
{
    const QString data = ui->portName->currentData().toString();
    // Empty data means no selection, as after setPortName(""); the placeholder's data is not a
    // port.
    return !data.isEmpty() && data != NoPortsData;
}

QString ConnectionWidget::getSelectedPortName()
{
    return isPortSelected() ? ui->portName->currentData().toString() : QString();
}

void ConnectionWidget::setPortName(QString name)
{
    // An empty name or a name not in the combo both give index -1, which clears the selection and
    // makes isPortSelected false.
    ui->portName->setCurrentIndex(
        name.isEmpty() ? -1 : ui->portName->findData(name, PortNameRole, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

void ConnectionWidget::selectSpeed(int rate)
{
    // A rate that is not offered leaves the current selection unchanged; unlike setBaudRate, this
    // never remembers the rate or reconnects.
    const int idx = ui->portSpeed->findData(rate);
    if (idx >= 0)
        ui->portSpeed->setCurrentIndex(idx);
}

void ConnectionWidget::setBaudRate(int rate)
{
    // Example: loadSettings with a stored 115200 while index 0 (110) is shown selects 115200,
    // remembers it and calls doReconnect, which returns at once because no ESC is current yet.
    const int idx = ui->portSpeed->findData(rate);
    if (idx < 0 || idx == ui->portSpeed->currentIndex())
        return;
    ui->portSpeed->setCurrentIndex(idx);
    rememberSelection();
    doReconnect(currentEsc);
}

void ConnectionWidget::rememberSelection()
{
    // Only valid values overwrite the remembered ones, so a placeholder or an empty selection
    // leaves writeSettings with the last good choice.
    if (isPortSelected())
        settingsPortName = getSelectedPortName();
    bool ok = false;
    const int speed = ui->portSpeed->currentData().toInt(&ok);
    if (ok && speed > 0)
        settingsBaudRate = speed;
}

QString ConnectionWidget::portEntryText(int index) const
{
    const QString base = ui->portName->itemData(index, PortBaseTextRole).toString();
    // Example: base "COM3 - USB Serial" with UsedPortTag gives "COM3 - USB Serial [USED]". The tag
    // is stored as an int, so a language change can rebuild the suffix.
    switch (ui->portName->itemData(index, PortTagRole).toInt()) {
    case InvalidPortTag:
        return base + QStringLiteral(" [") + tr("INVALID PORT") + QLatin1Char(']');
    case UsedPortTag:
        return base + QStringLiteral(" [") + tr("USED") + QLatin1Char(']');
    default:
        return base;
    }
}

void ConnectionWidget::setPortEntryTag(int index, int tag)
{
    ui->portName->setItemData(index, tag, PortTagRole);
    ui->portName->setItemText(index, portEntryText(index));
    // A tagged entry loses all flags, so it is listed but greyed out and cannot be chosen; the
    // cast is checked because another model type would not allow this.
    if (auto* model = qobject_cast<QStandardItemModel*>(ui->portName->model())) {
        if (QStandardItem* item = model->item(index))
            item->setFlags(tag == NoTag ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags);
    }
}

int ConnectionWidget::placeholderIndex() const
{
    return ui->portName->findData(NoPortsData, PortNameRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
}

void ConnectionWidget::setupPortList()
{
    // The port list is updated in place, not cleared: new ports are added, the placeholder is
    // dropped, and every entry is tagged again.
    DravikSerialLink* currentLink = currentEsc ? currentEsc->getLink() : nullptr;
    const QString currentPort = currentLink ? currentLink->getPortName() : QString();

    // Ports held by other ESCs' links. A link with the current link's port name is skipped, so the
    // current ESC's own port is not marked used.
    QStringList used;
    const QList<Dravik*> escs = escManager->escList();
    for (Dravik* esc : escs) {
        DravikSerialLink* l = esc->getLink();
        if (!l)
            continue;
        const QString name = l->getPortName();
        if (currentLink && currentPort == name)
            continue;
        used.append(name);
    }

    // Blocks portName's signals while items and the current index change underneath.
    const QSignalBlocker blocker(ui->portName);

    const QList<PortInfo> ports = listPorts();
    bool added = false;
    for (const PortInfo& pi : ports) {
        if (pi.portName.isEmpty())
            continue;
        // Ports already listed are kept as they are, including the user's current choice.
        if (ui->portName->findData(pi.portName, PortNameRole, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0)
            continue;
        QString text = pi.portName;
        if (!pi.friendName.isEmpty())
            text += QStringLiteral(" - ") + pi.friendName.split(QRegularExpression(QStringLiteral(" ?\\("))).first();
        ui->portName->addItem(text, pi.portName);
        const int idx = ui->portName->count() - 1;
        // The base text is kept apart from the shown text so that tag suffixes can be added and
        // removed.
        ui->portName->setItemData(idx, text, PortBaseTextRole);
        ui->portName->setItemData(idx, int(NoTag), PortTagRole);
        added = true;
    }

    // The placeholder is no port: it goes as soon as a real one is listed, and is never tagged.
    const int placeholder = placeholderIndex();
    if (added && placeholder >= 0) {
        const bool wasSelected = ui->portName->currentIndex() == placeholder;
        ui->portName->removeItem(placeholder);
        // If the placeholder was selected, the first real port becomes current; otherwise the
        // index, already adjusted by removeItem, stays.
        ui->portName->setCurrentIndex(wasSelected ? 0 : ui->portName->currentIndex());
    }

    for (int i = 0; i < ui->portName->count(); ++i) {
        const QString name = ui->portName->itemData(i, PortNameRole).toString();
        if (name == NoPortsData)
            continue;
        // While a reconnection is pending the user's choice stands: it is the port to reconnect to.
        if (currentLink && currentPort == name && !reconnectPending)
            ui->portName->setCurrentIndex(i);
        const bool valid = isPortValid(name);
        const bool isUsed = used.contains(name);
        const bool tagged = ui->portName->itemData(i, PortTagRole).toInt() != NoTag;
        // An untagged port no longer enumerated becomes INVALID, an untagged port held by another
        // ESC becomes USED, and a tagged port that is present and free is cleared.
        if (!valid && !tagged)
            setPortEntryTag(i, InvalidPortTag);
        else if (isUsed && !tagged)
            setPortEntryTag(i, UsedPortTag);
        else if (tagged && valid && !isUsed)
            setPortEntryTag(i, NoTag);
    }

    // The placeholder returns only when the combo is empty; entries tagged invalid still count as
    // entries.
    if (ui->portName->count() == 0)
        ui->portName->addItem(tr("No ports found."), NoPortsData);
}

// ---------------------------------------------------------------------------------------------------------------
// ESC list and selector

void ConnectionWidget::updateConnectedList(QList<Dravik*> list)
{
    // An empty argument means "read from the manager", so an empty list never clears the display
    // of ESCs the manager still holds.
    if (list.isEmpty())
        list = escManager->escList();

    // Keeps the rebuild from emitting selection and index signals.
    const QSignalBlocker blockList(ui->connectedEscList);
    const QSignalBlocker blockCombo(ui->connectedEscCombo);
    ui->connectedEscList->clear();
    ui->connectedEscCombo->clear();

    // Id 0 stands for "no ESC": picking this entry calls escSelected(0), the same call actionAdd
    // makes.
    ui->connectedEscCombo->addItem(txtNewConnection, 0);
    if (!currentEsc)
        ui->connectedEscCombo->setCurrentIndex(0);

    for (Dravik* esc : qAsConst(list)) {
        if (!esc)
            continue;
        // Example: a connected ESC named "Front" shows as "[C] Front", and a disconnected one as
        // "[D] Front".
        const QString text = QStringLiteral("[%1] %2").arg(
            esc->isConnected() ? QStringLiteral("C") : QStringLiteral("D"), esc->getName());
        auto* item = new QListWidgetItem(text);
        item->setData(Qt::UserRole, esc->getId());
        item->setToolTip(plainToolTip(esc->getName()));
        ui->connectedEscList->addItem(item);
        ui->connectedEscCombo->addItem(text, esc->getId());
        // The current ESC is selected in both selectors while they are rebuilt.
        if (currentEsc && currentEsc->getId() == esc->getId()) {
            item->setSelected(true);
            ui->connectedEscList->setCurrentItem(item);
            ui->connectedEscCombo->setCurrentIndex(ui->connectedEscCombo->count() - 1);
        }
    }
}

void ConnectionWidget::escSelected(int escId)
{
    // The manager's activeEscChanged signal then updates this panel.
    escManager->setActiveEsc(escManager->getEsc(escId));
}

void ConnectionWidget::on_connectedEscList_itemPressed(QListWidgetItem* item)
{
    // Only the visible selector acts on a press; the hidden one is ignored.
    if (!item || !ui->connectedEscList->isVisible())
        return;
    bool ok = false;
    const int id = item->data(Qt::UserRole).toInt(&ok);
    if (ok)
        escSelected(id);
}

void ConnectionWidget::on_connectedEscCombo_activated(int index)
{
    // activated comes only from a user's choice, not from setCurrentIndex, and a hidden combo is
    // ignored.
    if (!ui->connectedEscCombo->isVisible())
        return;
    bool ok = false;
    const int id = ui->connectedEscCombo->itemData(index).toInt(&ok);
    if (ok)
        escSelected(id);
}

void ConnectionWidget::switchSelectorType(bool exp)
{
    // Height of the title bar and frame outside the contents; it is added back to the contents'
    // size hint for heightChanged.
    const int decoration = frameGeometry().height() - ui->dockWidgetContents->frameGeometry().height();

    // Takes out whichever selector is in the layout, at most one, and hides it.
    QLayoutItem* old = ui->verticalLayout_escList->takeAt(0);
    if (old && old->widget())
        old->widget()->hide();

    // Trace of the first resize: the list item is taken out and then added back as the wanted
    // item, and the name check below stores it in escListItem again, so the same pointer goes
    // round safely.
    QLayoutItem* wanted = exp ? escListItem : escComboItem;
    if (wanted) {
        ui->verticalLayout_escList->addItem(wanted);
        if (QLayoutItem* first = ui->verticalLayout_escList->itemAt(0)) {
            if (first->widget())
                first->widget()->show();
        }
    }

    // The object name decides which member the removed item is stored in.
    if (old) {
        if (old->widget() && old->widget()->objectName() == QLatin1String("connectedEscList"))
            escListItem = old;
        else
            escComboItem = old;
    }
    ui->verticalLayout_escList->update();

    // Expanded: the frame spans rows 1 and 2 of column 0 and the status sits under the properties.
    // Collapsed: the frame takes row 1 only and the status spans both columns of row 2.
    ui->gridLayout->removeWidget(statusWidget);
    ui->gridLayout->removeWidget(ui->frame_escList);
    if (exp) {
        ui->gridLayout->addWidget(ui->frame_escList, 1, 0, 2, 1);
        ui->gridLayout->addWidget(statusWidget, 2, 1);
        if (statusWidget)
            statusWidget->setPosition(QStringLiteral("side"));
    } else {
        ui->gridLayout->addWidget(ui->frame_escList, 1, 0, 1, 1);
        ui->gridLayout->addWidget(statusWidget, 2, 0, 1, 2);
        if (statusWidget)
            statusWidget->setPosition(QStringLiteral("under"));
    }

    // The add button is shown only in the list view; in the combo view the "<new connection>"
    // entry plays that part.
    ui->btn_add->setVisible(exp);

    // Reports the height the dock needs for the new layout: contents hint plus decoration.
    emit heightChanged(ui->dockWidgetContents->sizeHint().height() + decoration);

    // Keeps the action in line when the switch comes from loadSettings or a resize rather than a
    // click.
    ui->actionToggleListView->setChecked(exp);
    ui->btn_toggleEscList->setArrowType(exp ? Qt::DownArrow : Qt::RightArrow);

    toggleRenameBtns();
    // Settings are written on every switch, including the one in the constructor.
    writeSettings();
}

void ConnectionWidget::on_actionToggleListView_triggered(bool checked)
{
    switchSelectorType(checked);
}

void ConnectionWidget::toggleRenameBtns()
{
    const bool renamable = ui->actionRename->isEnabled();
    const bool listView = ui->actionToggleListView->isChecked();
    ui->btn_rename->setVisible(renamable && listView);
    ui->btn_rename_2->setVisible(renamable && !listView);
}

void ConnectionWidget::resizeEvent(QResizeEvent* e)
{
    QDockWidget::resizeEvent(e);
    // The layout is redone once real geometry exists, so the decoration and heightChanged use real
    // sizes.
    if (firstResize) {
        firstResize = false;
        switchSelectorType(ui->actionToggleListView->isChecked());
    }
}

void ConnectionWidget::on_actionRefresh_Ports_triggered()
{
    setupPortList();
}

// ---------------------------------------------------------------------------------------------------------------
// Settings

void ConnectionWidget::loadSettings()
{
    QSettings settings;
    // An absent key gives an empty name, which setPortName turns into no selection.
    settingsPortName = settings.value(QStringLiteral("ESC_PORT_NAME"), QString()).toString();
    setPortName(settingsPortName);

    bool ok = false;
    // The stored rate replaces defaultBaudRate only when it is a positive integer.
    const int rate = settings.value(QStringLiteral("ESC_BAUD_RATE"), defaultBaudRate).toInt(&ok);
    if (ok && rate > 0) {
        defaultBaudRate = rate;
        settingsBaudRate = rate;
    }
    // A stored speed the list does not hold stays stored; the list shows the usual speed meanwhile.
    if (ui->portSpeed->findData(defaultBaudRate) >= 0)
        setBaudRate(defaultBaudRate);
    else
        selectSpeed(FallbackBaudRate);

    // With no stored value the list view starts expanded.
    ui->actionToggleListView->setChecked(settings.value(QStringLiteral("ESC_LIST_EXPANDED"), true).toBool());
}

void ConnectionWidget::writeSettings()
{
    // sync writes at once, which matters when this runs from the destructor.
    QSettings settings;
    settings.setValue(QStringLiteral("ESC_PORT_NAME"), settingsPortName);
    settings.setValue(QStringLiteral("ESC_BAUD_RATE"), settingsBaudRate);
    settings.setValue(QStringLiteral("ESC_LIST_EXPANDED"), ui->actionToggleListView->isChecked());
    settings.sync();
}

// ---------------------------------------------------------------------------------------------------------------
// Connecting, disconnecting, reconnecting

void ConnectionWidget::on_actionConnect_toggled(bool arg1)
{
    // Checked means connected: Disconnect is offered.
    const QString& text = arg1 ? txtDisconnect : txtConnect;
    ui->actionConnect->setText(text);
    ui->actionConnect->setIconText(text);
}

void ConnectionWidget::on_actionConnect_triggered()
{
    // The action stays disabled until showConnectAction re-enables it. The choice follows the
    // link's real state, not the action's check state.
    ui->actionConnect->setEnabled(false);
    DravikSerialLink* link = currentEsc ? currentEsc->getLink() : nullptr;
    if (link && link->isConnected()) {
        ui->actionConnect->setIconText(txtDisconnecting);
        queueDisconnect();
    } else {
        ui->actionConnect->setIconText(txtConnecting);
        doConnect();
    }
}

void ConnectionWidget::doConnect()
{
    // With no port chosen nothing is created, and since connecting is still false,
    // setConnectionProperties(nullptr) re-enables the action.
    if (!isPortSelected()) {
        setStatusText(tr("Please select a Port."), QStringLiteral("error"));
        setConnectionProperties(nullptr);
        return;
    }

    // Set before addEsc and setActiveEsc, so the showConnectAction those signals trigger leaves
    // the action disabled.
    connecting = true;
    Dravik* esc = currentEsc;
    DravikSerialLink* link = esc ? esc->getLink() : nullptr;
    if (!esc) {
        // With no current ESC, a new one is made through the manager and a link is made for it
        // below.
        esc = escManager->addEsc();
        link = nullptr;
        if (!esc) {
            connecting = false;
            return;
        }
    }
    // setActiveEsc and the connect call emit signals whose handlers can remove the ESC; the guard
    // shows whether it still exists.
    const QPointer<Dravik> escGuard(esc);
    const int escId = esc->getId();

    // Making the ESC active shows its link's port and speed again; the connection uses what the panel showed
    // when Connect was pressed (a replugged adapter comes back under another name).
    const QString shownPort = getSelectedPortName();
    const int shownSpeed = ui->portSpeed->currentData().toInt();
    escManager->setActiveEsc(esc);
    setPortName(shownPort);
    selectSpeed(shownSpeed);

    bool createdLink = false;
    if (!link) {
        // The new link starts with an empty port; setLinkPort and setLinkSpeed then give it the
        // panel's port and speed.
        link = new DravikSerialLink(nullptr, QString(), 230400, false, false, 8, 1);
        createdLink = true;
    }

    // Example: if "COM7" is no longer enumerated, setLinkPort reports it and fails, a link made
    // here is deleted, and the action returns to the state of the ESC's own link.
    if (!setLinkPort(link) || !setLinkSpeed(link)) {
        connecting = false;
        // A link made for this attempt was never handed over: nobody else will release it.
        if (createdLink) {
            delete link;
            link = nullptr;
        }
        setConnectionProperties(escGuard ? escGuard->getLink() : nullptr);
        return;
    }
    // Only a port and speed the link accepted are remembered.
    rememberSelection();

    const QString escName = escGuard ? escGuard->getName() : QString();
    // On success connecting stays true until onEscCommReady or linkError clears it, so the action
    // stays disabled while the attempt runs.
    if (escManager->connectEscLink(link, escId)) {
        setStatusText(fill(tr("Connecting to %1..."), escGuard ? escGuard->getName() : escName),
                      QStringLiteral("default"));
    } else {
        connecting = false;
        // A link made here is deleted only if the ESC did not take it; once it is the ESC's link
        // it belongs to the ESC.
        if (createdLink && (!escGuard || escGuard->getLink() != link))
            delete link;
        portError(fill(tr("Can't connect to %1"), escName));
    }

    // Retags the ports, since which links hold which ports may have changed.
    setupPortList();

    if (connecting)
        return;
    // Reached only when the attempt failed, so the action is enabled again.
    setConnectionProperties(escGuard ? escGuard->getLink() : nullptr);
}

bool ConnectionWidget::setLinkPort(DravikSerialLink* link)
{
    if (!isPortSelected())
        return false;
    const QString name = ui->portName->currentData().toString();
    // The port is checked against a fresh enumeration before the link is asked to take it.
    if (link && isPortValid(name) && link->setPortName(name))
        return true;
    portError(fill(tr("Can't set Port to %1"), name));
    return false;
}

bool ConnectionWidget::setLinkSpeed(DravikSerialLink* link)
{
    bool ok = false;
    const int speed = ui->portSpeed->currentData().toInt(&ok);
    // A non-numeric or zero speed is refused; the message then reads "Can't set Baud Rate to 0".
    if (ok && speed != 0 && link && link->setBaudRate(speed))
        return true;
    portError(tr("Can't set Baud Rate to %1").arg(speed));
    return false;
}

// The disconnection waits with events flowing, in which a close of the window can delete this panel: a caller that
// goes on afterwards checks that it is still there.
bool ConnectionWidget::doDisonnect()
{
    // Nothing to disconnect counts as success.
    if (!currentEsc || !currentEsc->isConnected())
        return true;
    return escManager->disconnectEsc(currentEsc);
}

void ConnectionWidget::doReconnect(Dravik* esc)
{
    if (!esc || !esc->isConnected())
        return;
    // Set before the disconnect because its report can arrive during disconnectEsc;
    // escConnectionChanged then calls doConnect with the panel's new choice.
    reconnectPending = true;
    const QPointer<ConnectionWidget> self(this);
    // If the disconnection fails and the panel still exists, the flag is cleared, so a later
    // disconnection is not taken for a reconnection.
    if (!doDisonnect() && self)
        reconnectPending = false;
}

// The combo box goes on with its own work once its activated signal returns, and the reconnection's drain lets
// a close of the window delete it: the reconnection runs after the signal, for the ESC the pick was made for.
void ConnectionWidget::queueReconnect()
{
    QMetaObject::invokeMethod(
        this,
        [this, esc = QPointer<Dravik>(currentEsc)] {
            // Nothing happens if the ESC is gone or another ESC is current by the time this runs.
            if (esc && esc == currentEsc)
                doReconnect(esc);
        },
        Qt::QueuedConnection);
}

// The disconnection drains the ESC's queue with events flowing, in which a close of the window deletes the button
// (or the action) whose click or shortcut Qt is still delivering: it runs once that delivery is over, for the ESC
// the press was made for. Until it has run the connect action stays disabled, so a second press finds nothing.
void ConnectionWidget::queueDisconnect()
{
    disconnectQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this, esc = QPointer<Dravik>(currentEsc)] {
            // doDisonnect can let the window close and delete this panel, so self is checked
            // before any member is touched.
            const QPointer<ConnectionWidget> self(this);
            if (esc && esc == currentEsc)
                doDisonnect();
            if (!self)
                return;
            disconnectQueued = false;
            // The end of a disconnection sets the action as its report arrives; with none to come (it could not
            // start, or another ESC is shown now) the action shows how things stand.
            if (!connecting && (!currentEsc || currentEsc != esc || !currentEsc->isConnected()))
                setConnectionProperties(currentEsc ? currentEsc->getLink() : nullptr);
        },
        Qt::QueuedConnection);
}

// The choice is remembered at once. If no ESC is connected, doReconnect does nothing and the
// choice is simply used by the next Connect.
void ConnectionWidget::on_portName_activated(int index)
{
    Q_UNUSED(index)
    rememberSelection();
    queueReconnect();
}

void ConnectionWidget::on_portSpeed_activated(int index)
{
    Q_UNUSED(index)
    rememberSelection();
    queueReconnect();
}

void ConnectionWidget::showConnectAction(const DravikSerialLink* link)
{
    // While an attempt is under way the action stays as the attempt left it, with or without a link yet; so it
    // does while a Disconnect is still to run.
    if (connecting || disconnectQueued)
        return;
    const bool checked = link && link->isConnected();
    // A lock set through setConnectLocked keeps the action disabled even when nothing is in
    // progress.
    ui->actionConnect->setEnabled(!connectLocked);
    ui->actionConnect->setChecked(checked);
    // The texts follow the state also when the checked state did not change ("Connecting..." would stay).
    on_actionConnect_toggled(checked);
}

void ConnectionWidget::setConnectionProperties(DravikSerialLink* link)
{
    showConnectAction(link);
    showDeleteAction();
    if (!link)
        return;

    // While a reconnection is pending, the link still has its old port and speed, and copying them
    // back would undo the user's new choice.
    if (!reconnectPending) {
        setPortName(link->getPortName());
        selectSpeed(link->getBaudRate());
        rememberSelection();
    }
}

// Unlocking restores the action to the current link's state.
void ConnectionWidget::setConnectLocked(bool locked)
{
    connectLocked = locked;
    if (locked) {
        ui->actionConnect->setEnabled(false);
        return;
    }
    // As the connection now stands.
    showConnectAction(currentEsc ? currentEsc->getLink() : nullptr);
}

// ---------------------------------------------------------------------------------------------------------------
// Following the ESC manager

void ConnectionWidget::activeEscChanged(int oldId, int newId)
{
    // Leaving an ESC resets the panel to the new-connection state, keeping the shown port, before
    // the new ESC is taken.
    if (oldId != newId && currentEsc && currentEscId == oldId) {
        // A reconnection belongs to the ESC being left.
        reconnectPending = false;
        newConnection(ui->portName->currentData().toString());
    }

    currentEsc = escManager->getEsc(newId);
    currentEscId = newId;

    setupPortList();

    // Renaming needs a real ESC, with an id other than 0, that has a serial number.
    ui->actionRename->setEnabled(newId != 0 && currentEsc && !currentEsc->getSerNo().isEmpty());
    toggleRenameBtns();

    if (!currentEsc)
        return;

    setConnectionProperties(currentEsc->getLink());

    // findData returns -1 if the ESC is not in the combo, which leaves no entry selected.
    ui->connectedEscCombo->setCurrentIndex(ui->connectedEscCombo->findData(currentEscId));
    ui->actionAdd->setChecked(false);
    for (int i = 0; i < ui->connectedEscList->count(); ++i) {
        QListWidgetItem* item = ui->connectedEscList->item(i);
        if (!item->text().isEmpty() && item->data(Qt::UserRole).toInt() == currentEscId) {
            item->setSelected(true);
            ui->connectedEscList->setCurrentItem(item);
            break;
        }
    }

    connectionTitle->setText(txtConnectionProperties);
}

void ConnectionWidget::newConnection(QString name)
{
    // The speed goes back to defaultBaudRate, the loaded or built-in default.
    setPortName(name);
    selectSpeed(defaultBaudRate);
    setConnectionProperties(nullptr);
    currentEsc = nullptr;
    currentEscId = 0;

    ui->connectedEscList->clearSelection();
    ui->connectedEscList->setCurrentItem(nullptr);
    ui->connectedEscCombo->setCurrentIndex(0);
    ui->actionAdd->setChecked(true);
    // Disabled explicitly because setConnectionProperties above ran showDeleteAction while
    // currentEsc still pointed to the old ESC.
    ui->actionDelete->setEnabled(false);
    // With no ESC in the panel there is no serial number to store a name by.
    ui->actionRename->setEnabled(false);
    toggleRenameBtns();
    connectionTitle->setText(txtNewConnectionProperties);
}

void ConnectionWidget::on_actionAdd_triggered()
{
    // The action is checkable, so a click would toggle it; it is cleared here and newConnection
    // checks it again.
    ui->actionAdd->setChecked(false);
    escSelected(0);
    newConnection(QString());
}

void ConnectionWidget::escConnectionChanged(Dravik* esc, bool conn)
{
    // The [C]/[D] marks change with every connection report, for any ESC.
    updateConnectedList();
    if (!esc)
        return;
    const bool isCurrent = esc == currentEsc.data();

    // Trace: the user picks COM5 while connected on COM3. queueReconnect calls doReconnect, which
    // sets the pending flag and disconnects. This handler sees the disconnect with the flag set
    // and calls doConnect, which uses COM5.
    if (conn) {
        if (isCurrent)
            reconnectPending = false;
        DravikSerialLink* link = esc->getLink();
        setStatusText(
            fill(tr("CONNECTED to %1, testing ESC communications..."), link ? link->getPortName() : QString()),
            QStringLiteral("default"));
    } else if (isCurrent && reconnectPending) {
        // Only the current ESC's own disconnection carries its pending reconnection.
        setStatusText(fill(tr("RE-CONNECTING: %1"), esc->getName()), QStringLiteral("warning"));
        doConnect();
        // The link has the new port and speed now; whatever follows is an ordinary connection event.
        reconnectPending = false;
    } else {
        setStatusText(fill(tr("DISCONNECTED: %1"), esc->getName()), QStringLiteral("warning"));
    }

    // The action and fields follow only the current ESC's link.
    if (currentEsc && esc == currentEsc.data())
        setConnectionProperties(currentEsc->getLink());
}

void ConnectionWidget::onEscCommReady(Dravik* esc, bool rdy)
{
    if (!esc || esc != currentEsc.data())
        return;
    // The attempt is over either way, so showConnectAction may change the action again.
    connecting = false;
    if (rdy) {
        // Starts the chain: the version reply leads to onEscVersionChanged, which asks for the
        // serial number, and its reply leads to onEscSerialNoChanged.
        esc->requestEscVersion();
        setStatusText(fill(tr("CONNECTED: %1"), esc->getName()), QStringLiteral("ok"));
    } else {
        setStatusText(fill(tr("COMMUNICATION ERROR with %1"), esc->getName()), QStringLiteral("error"));
        const QPointer<ConnectionWidget> self(this);
        // Disconnecting spins events, so the panel may be deleted meanwhile; self is checked
        // before members are used.
        doDisonnect();
        if (!self)
            return;
    }
    if (currentEsc)
        setConnectionProperties(currentEsc->getLink());
}

void ConnectionWidget::onEscVersionChanged(Dravik* esc)
{
    // The serial is asked for only while the ESC is still connected.
    if (esc && esc->isConnected())
        esc->requestEscSerial();
}

void ConnectionWidget::onEscSerialNoChanged(Dravik* esc, QString serno)
{
    // Names are stored by serial number: renaming is offered only while the panel's ESC has one.
    if (esc && esc == currentEsc.data()) {
        ui->actionRename->setEnabled(!serno.isEmpty());
        toggleRenameBtns();
    }
    if (serno.isEmpty())
        return;
    // Nothing is logged for an empty serial, which returned above.
    if (serialLogEnabled())
        logSerialNumber(esc, serno);
}

bool ConnectionWidget::serialLogEnabled()
{
    // Production stations turn the log on by hand in the settings file; the key keeps a stray
    // "true" from writing files on a user's machine.
    QSettings settings;
    // Both settings must be present: the flag set to true and the key equal to SerialLogKey.
    if (!settings.value(QStringLiteral("SAVE_SERIAL_NUMBERS"), false).toBool())
        return false;
    return settings.value(QStringLiteral("SAVE_SERIAL_NUMBERS_KEY")).toString() == SerialLogKey;
}

void ConnectionWidget::logSerialNumber(Dravik* esc, const QString& serno)
{
    // DefaultDataPath is defined elsewhere; the file lives under its data folder.
    const QString path = DefaultDataPath + QStringLiteral("/data/serno.csv");

    // A comma or a line break would split the record; the ESC never reports one, so this is not a serial number.
    static const QRegularExpression unsafe(QStringLiteral("[,\\x00-\\x1f\\x7f]"));
    if (serno.contains(unsafe)) {
        setStatusText(tr("Serial number %1 is not valid and was not saved.").arg(serno.toHtmlEscaped()),
                      QStringLiteral("error"));
        return;
    }

    // Every line of the file is read: a FIFO would block the GUI thread and a device would never end.
    const QFileInfo existing(path);
    QFile file(path);
    // A directory passes this check but fails to open, and then the open error is reported.
    bool notRegular = existing.exists() && !existing.isFile() && !existing.isDir();
    const bool opened = !notRegular && file.open(QIODevice::ReadWrite | QIODevice::Text);
    // A pipe or device that opens is still refused once it turns out to be sequential.
    notRegular = notRegular || (opened && file.isSequential());
    if (!opened || notRegular) {
        const QString err = notRegular ? tr("not a regular file") : file.errorString();
        setStatusText(
            tr("Could not open serial number file (%1) with error: %2").arg(path.toHtmlEscaped(), err.toHtmlEscaped()),
            QStringLiteral("error"));
        return;
    }

    // The serial is encoded the same way as the line written below, so the byte search compares
    // like with like.
    const QByteArray sernoBytes = serno.toLocal8Bit();
    QByteArray lastLine;
    // The whole file is read, which leaves lastLine holding the final line and the position at the
    // end.
    while (!file.atEnd()) {
        lastLine = file.readLine();
        // Bytes against bytes: a conversion to text would stop at a NUL and miss a number behind it.
        if (lastLine.contains(sernoBytes)) {
            setStatusText(tr("Serial number %1 already found in file.").arg(serno.toHtmlEscaped()),
                          QStringLiteral("default"));
            return;
        }
    }

    // Firmware parts are -1 without an ESC. The record has the form "serial,maj.min.ptch,MM/dd/yy
    // hh:mm:ss", such as "…,1.2.3,…" for firmware 1.2.3.
    const int maj = esc ? esc->getFwVerMaj() : -1;
    const int min = esc ? esc->getFwVerMin() : -1;
    const int ptch = esc ? esc->getFwVerPtch() : -1;
    // The C locale keeps the digits ASCII whatever the system's language: the file is read by tools.
    const QString stamp = QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("MM/dd/yy hh:mm:ss"));
    QByteArray line = QStringLiteral("%1,%2.%3.%4,%5\n")
                          .arg(serno, QString::number(maj), QString::number(min), QString::number(ptch), stamp)
                          .toLocal8Bit();
    // A last line without its line end (edited by hand, or cut short by a failed write) would swallow the record.
    if (!lastLine.isEmpty() && !lastLine.endsWith('\n'))
        line.prepend('\n');

    const QString absPath = QFileInfo(file).absoluteFilePath();
    // The write lands in the file's buffer; only the flush shows whether the disk took it.
    const bool written = file.seek(file.size()) && file.write(line) == line.size() && file.flush();
    if (!written) {
        setStatusText(tr("Error writing serial number %1 to file %2: %3")
                          .arg(serno.toHtmlEscaped(), absPath.toHtmlEscaped(), file.errorString().toHtmlEscaped()),
                      QStringLiteral("error"));
        return;
    }
    setStatusText(tr("Appended new serial number %1 to file %2.").arg(serno.toHtmlEscaped(), absPath.toHtmlEscaped()),
                  QStringLiteral("ok"));
}

void ConnectionWidget::linkError(Dravik* esc, QString name, QString err)
{
    Q_UNUSED(esc)
    Q_UNUSED(err)
    updateConnectedList();
    if (!currentEsc)
        return;
    // An error ends any attempt under way. The fields are refreshed only when the failing name
    // matches the current ESC or its link.
    connecting = false;
    DravikSerialLink* link = currentEsc->getLink();
    if (name == currentEsc->getName() || (link && link->getName() == name))
        setConnectionProperties(link);
}

// ---------------------------------------------------------------------------------------------------------------
// Removing and renaming

void ConnectionWidget::on_actionDelete_triggered()
{
    // A second press for an ESC whose removal is already queued does nothing.
    if (currentEsc && !removalsQueued.contains(currentEscId))
        queueRemoval();
}

// The removal disconnects the ESC and lets it settle with events flowing, in which a close of the window deletes
// the button (or the action) whose click or shortcut Qt is still delivering: it runs once that delivery is over.
// Delete stays disabled for this ESC until the manager reports it removed, so a second press finds nothing.
void ConnectionWidget::queueRemoval()
{
    // The id is taken at the time of the press; the lambda compares it with what the manager holds
    // later.
    const int id = currentEscId;
    removalsQueued.insert(id);
    ui->actionDelete->setEnabled(false);
    QMetaObject::invokeMethod(
        this,
        [this, id, esc = QPointer<Dravik>(currentEsc)] {
            // The ESC pressed for, if the manager still holds it; ids are never given again. Removed at once or
            // put off by the manager until another operation on the ESC is over, its removal is reported
            // (escWasRemoved).
            if (esc && escManager->getEsc(id) == esc.data()) {
                escManager->removeEsc(esc);
                return;
            }
            // If the ESC is gone or its id now names something else, the marker is dropped and
            // Delete is restored for the current ESC.
            removalsQueued.remove(id);
            showDeleteAction();
        },
        Qt::QueuedConnection);
}

void ConnectionWidget::showDeleteAction()
{
    ui->actionDelete->setEnabled(currentEsc && !removalsQueued.contains(currentEscId));
}

void ConnectionWidget::escWasRemoved(int id)
{
    // The marker is cleared whether or not the removed ESC is current.
    removalsQueued.remove(id);
    if (currentEsc && currentEscId == id)
        newConnection(ui->portName->currentData().toString());
    setStatusText(tr("ESC Removed."), QStringLiteral("warning"));
    // The removed ESC's port is no longer held, so its USED tag can clear.
    setupPortList();
}

void ConnectionWidget::on_actionRename_triggered()
{
    if (!currentEsc || currentEsc->getSerNo().isEmpty())
        return;
    const QPointer<Dravik> esc(currentEsc);
    bool ok = false;
    // The field starts with the current name; ok is false if the dialog is cancelled.
    const QString name =
        QInputDialog::getText(this, tr("Rename ESC"), tr("ESC name:"), QLineEdit::Normal, esc->getName(), &ok);
    // The dialog runs its own event loop: the ESC may have gone meanwhile.
    if (!ok || !esc || name.trimmed().isEmpty())
        return;
    // The name is passed as typed, untrimmed; only an empty or whitespace-only name is refused.
    esc->renameEsc(name);
}
