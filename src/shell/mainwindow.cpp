#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "calibrationwidget.h"
#include "connectionwidget.h"
#include "escconfigwidget.h"
#include "escmanager.h"
#include "firmwareupdatewidget.h"
#include "serialconsolewidget.h"
#include "shellservices.h"
#include "telemetrywidget.h"
#include "windowtitlewidget.h"

#include <QActionGroup>
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QLocale>
#include <QLoggingCategory>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QSettings>
#include <QStackedWidget>
#include <QToolBar>
#include <QTranslator>

Q_LOGGING_CATEGORY(lcWindow, "kelmo.shell.window")

namespace {

MainWindow* theWindow = nullptr;

const int SettingsVersion = 0x01000000;

} // namespace

MainWindow* MainWindow::instance()
{
    if (!theWindow)
        new MainWindow();
    return theWindow;
}

MainWindow::MainWindow() : QMainWindow(nullptr)
{
    // First of all: pages built below may ask for the window, and must get this one rather than build another.
    theWindow = this;
    ui = new Ui::MainWindow;
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_AlwaysShowToolTips);

    translationsPath = QCoreApplication::applicationDirPath() + QStringLiteral("/lang");
    loadTranslations();

    migrateOldSettings();

    // The locale's name up to its last underscore: "de" for de_DE, nothing for a name without one ("C").
    const QString localeName = QLocale::system().name();
    const int cut = localeName.lastIndexOf(QLatin1Char('_'));
    const QString systemLanguage = cut < 0 ? QString() : localeName.left(cut);
    // An empty stored language follows the system: a first start under C or POSIX stores one, and it must not
    // keep every later start in the built-in texts. It is written back empty, so it keeps following.
    currentLanguage = QSettings().value(QStringLiteral("UI_LANGUAGE"), systemLanguage).toString();
    startLanguage = currentLanguage.isEmpty() ? systemLanguage : currentLanguage;
    setLanguage(startLanguage);

    loadStylesheet();

    ui->setupUi(this);
    setContextMenuPolicy(Qt::NoContextMenu);
    setDockNestingEnabled(true);
    // Its shortcut works from the window although no tool bar shows the action.
    addAction(ui->actionReloadStyle);

    auto* headerLogo = new QLabel(ui->headerToolBar);
    headerLogo->setPixmap(QPixmap(QStringLiteral(":/logo/header_logo")));
    headerLogo->setScaledContents(true);
    auto* headerTitle = new QLabel(ui->headerToolBar);
    headerTitle->setPixmap(QPixmap(QStringLiteral(":/logo/header_title")));
    headerTitle->setScaledContents(true);
    auto* headerSpacer = new QWidget(ui->headerToolBar);
    headerSpacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    ui->headerToolBar->addWidget(headerLogo);
    ui->headerToolBar->addWidget(headerTitle);
    ui->headerToolBar->addWidget(headerSpacer);
    ui->headerToolBar->setContextMenuPolicy(Qt::PreventContextMenu);
    ui->headerToolBar->layout()->setSpacing(0);

    ui->actionSettings->setVisible(false);

    pagesActionGroup = new QActionGroup(this);
    pagesActionGroup->setExclusive(true);
    const QList<QAction*> pageActions{ui->actionConfig, ui->actionCalibrate, ui->actionTelemetry, ui->actionConsole,
                                      ui->actionUpdate, ui->actionSettings,  ui->actionExit};
    for (int i = 0; i < pageActions.size(); ++i) {
        pagesActionGroup->addAction(pageActions.at(i));
        pageActions.at(i)->setProperty("stack_index", i);
    }

    // The tool bar's actions as its context menu. Qt's own actions menu waits in a nested loop inside the tool bar's
    // event handling, on a menu on the stack that a close of the window in that wait frees with the tool bar. This
    // one lives on the heap and is shown without a wait; as the tool bar's child it takes the tool bar's style.
    ui->mainToolBar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui->mainToolBar, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        auto* menu = new QMenu(ui->mainToolBar);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->addActions(ui->mainToolBar->actions());
        menu->popup(ui->mainToolBar->mapToGlobal(pos));
    });
    ui->mainToolBar->setContentsMargins(0, 0, 0, 0);
    ui->mainToolBar->layout()->setContentsMargins(0, 0, 0, 0);
    menuTitle = new WindowTitleWidget(tr("Menu"), ui->mainToolBar);
    ui->mainToolBar->insertWidget(ui->actionConfig, menuTitle);
    // Pushes Settings (hidden), About and Exit to the bottom of the tool bar.
    auto* toolSpacer = new QWidget(ui->mainToolBar);
    toolSpacer->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    toolSpacer->setEnabled(false);
    ui->mainToolBar->insertWidget(ui->actionSettings, toolSpacer);

    connectionWidget = new ConnectionWidget(this);
    connectionWidget->setTitleBarWidget(new QWidget(connectionWidget));
    addDockWidget(Qt::TopDockWidgetArea, connectionWidget);
    // The firmware page asks for the panel's port without linking the shell.
    ShellServices::setSelectedPortNameProvider([this] { return getSelectedPortName(); });

    stackTitle = new WindowTitleWidget(QString(), ui->centralWidget);
    stackTitle->setObjectName(QStringLiteral("StackWidgetTitle"));
    ui->gridLayout->addWidget(stackTitle, 0, 0);
    activeEscTitle = new WindowTitleWidget(QString(), ui->centralWidget);
    activeEscTitle->setObjectName(QStringLiteral("ActiveEscTitle"));
    activeEscTitle->setFixedWidth(400);
    activeEscTitle->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    ui->gridLayout->addWidget(activeEscTitle, 0, 1);

    centralStackWidget = new QStackedWidget(ui->centralWidget);
    centralStackWidget->setObjectName(QStringLiteral("centralStackWidget"));
    ui->gridLayout->addWidget(centralStackWidget, 1, 0, 1, 2);

    // Stack order is the order of the page actions' "stack_index".
    escConfigWidget = new EscConfigWidget(this);
    centralStackWidget->addWidget(escConfigWidget);
    calibrationWidget = new CalibrationWidget(this);
    centralStackWidget->addWidget(calibrationWidget);
    telemetryWidget = new TelemetryWidget(this);
    centralStackWidget->addWidget(telemetryWidget);
    consoleWidget = new SerialConsoleWidget(this);
    centralStackWidget->addWidget(consoleWidget);
    firmwareWidget = new FirmwareUpdateWidget(this);
    centralStackWidget->addWidget(firmwareWidget);
    settingsPage = new QWidget(this);
    centralStackWidget->addWidget(settingsPage);
    // The pages retranslate their own titles after a language change reaches this window; follow them.
    for (int i = 0; i < centralStackWidget->count(); ++i)
        connect(centralStackWidget->widget(i), &QWidget::windowTitleChanged, this, &MainWindow::updateStackTitle);

    escManager = EscManager::instance();

    connect(pagesActionGroup, &QActionGroup::triggered, this, &MainWindow::mainActionTriggered);
    connect(connectionWidget, &ConnectionWidget::heightChanged, this, &MainWindow::updateConnectionDockHeight);

    // Queued: the reconnection drains the ESC's queue with events flowing, in which a close of the window deletes
    // the editor, which goes on after its emission.
    connect(escConfigWidget, &EscConfigWidget::baudRateChanged, connectionWidget, &ConnectionWidget::setBaudRate,
            Qt::QueuedConnection);
    // The results arrive as int and the editor takes 8 bits; only a typed connection converts them.
    connect(calibrationWidget, &CalibrationWidget::configParamsChanged, escConfigWidget,
            [this](QMap<QString, float> p, int src) { escConfigWidget->displayParams(p, static_cast<uint8_t>(src)); });
    connect(calibrationWidget, &CalibrationWidget::saveParams, escConfigWidget, &EscConfigWidget::saveParams);
    connect(calibrationWidget, &CalibrationWidget::startCalibration, this, &MainWindow::onEscCalibrationStarted);
    connect(calibrationWidget, &CalibrationWidget::endCalibration, this, &MainWindow::onEscCalibrationEnded);
    // Calibration mode begins with a run's preparation, when the run's ESC must stay active and present.
    connect(calibrationWidget, &CalibrationWidget::escCalibrationStarting, this, &MainWindow::onEscCalibrationStarted);
    connect(calibrationWidget, &CalibrationWidget::escCalibrationStarting, telemetryWidget,
            &TelemetryWidget::onEscCalibrationStarting);
    connect(firmwareWidget, &FirmwareUpdateWidget::updateRunningChanged, connectionWidget,
            &ConnectionWidget::setConnectLocked);

    connect(escManager, &EscManager::activeEscChanged, this, &MainWindow::activeEscChanged);
    connect(escManager, &EscManager::escConnectionChanged, this, &MainWindow::escConnectionStatusChanged);
    connect(escManager, &EscManager::escRenamed, this, &MainWindow::escRenamed);
    connect(escManager, &EscManager::escVersionChanged, this, &MainWindow::escVersionChanged);

    readSettings();
    loadStylesheet();
    updateWindowTitle();
    setActiveEscTitle();
}

MainWindow::~MainWindow()
{
    writeSettings();
    const QObjectList pages = centralStackWidget->children();
    for (QObject* o : pages)
        o->deleteLater();
    for (int i = 0; i < ui->gridLayout->count(); ++i) {
        if (QWidget* w = ui->gridLayout->itemAt(i)->widget())
            w->deleteLater();
    }
    connectionWidget->deleteLater();
    pagesActionGroup->deleteLater();
    if (escManager)
        escManager->deleteLater();
    // A window built later in this process starts from the built-in texts, not from this one's language.
    if (currentTranslator)
        QCoreApplication::removeTranslator(currentTranslator);
    currentTranslator = nullptr;
    delete ui;
    ui = nullptr;
    translators.clear();
    if (theWindow == this) {
        theWindow = nullptr;
        ShellServices::setSelectedPortNameProvider({});
    }
}

QString MainWindow::getSelectedPortName()
{
    return connectionWidget->getSelectedPortName();
}

QStringList MainWindow::availableLanguages()
{
    return translators.keys();
}

void MainWindow::setLanguage(QString locale)
{
    if (currentTranslator)
        QCoreApplication::removeTranslator(currentTranslator);
    currentTranslator = translators.value(locale, nullptr);
    if (currentTranslator)
        QCoreApplication::installTranslator(currentTranslator);
}

void MainWindow::loadStylesheet()
{
    QFile file(QStringLiteral(":/styles/default.css"));
    if (file.open(QIODevice::ReadOnly))
        qApp->setStyleSheet(QString::fromUtf8(file.readAll()));
    else
        qApp->setStyleSheet(QString());
}

void MainWindow::changeEvent(QEvent* e)
{
    QMainWindow::changeEvent(e);
    // Also reached while the destructor removes the translator; the form is gone by then.
    if (e->type() == QEvent::LanguageChange && ui) {
        ui->retranslateUi(this);
        menuTitle->setText(tr("Menu"));
        updateWindowTitle();
    }
}

void MainWindow::mainActionTriggered(QAction* act)
{
    bool ok = false;
    const int index = act->property("stack_index").toInt(&ok);
    if (!ok || index < 0 || index >= centralStackWidget->count())
        return;
    centralStackWidget->setCurrentIndex(index);
    updateStackTitle();
}

void MainWindow::updateStackTitle()
{
    if (QWidget* page = centralStackWidget->currentWidget())
        stackTitle->setText(page->windowTitle());
}

void MainWindow::setActiveEscTitle()
{
    QString state = tr("No ESC Connected");
    QString cls = QStringLiteral("default");
    QString version;
    if (!escManager->escList().isEmpty())
        state = tr("No ESC Selected");
    Dravik* esc = escManager->getActiveEsc();
    if (!esc) {
        activeEscTitle->setText(state);
        return;
    }
    const bool connected = esc->isConnected();
    state = connected ? tr("CONN") : tr("DISC");
    cls = connected ? QStringLiteral("ok") : QStringLiteral("warning");
    if (esc->getHwVerMaj() == -1)
        version = QStringLiteral("Dravik") + tr(" [ver. unknown]");
    else
        version = QStringLiteral("Dravikv%1 @ v%2").arg(esc->getHwVerMaj()).arg(esc->getFwVersionStr());
    // Filled in one step and escaped: an ESC's name is the user's text and may hold "%1" or "<".
    activeEscTitle->setText(
        QStringLiteral("<html><body><table width='100%' cellpadding=0 cellspacing=0><tr><td align='left'>%1 (%2)</td>"
                       "<td align='right' class='%4'>[%3]</td></tr></table></body></html>")
            .arg(esc->getName().toHtmlEscaped(), version, state, cls));
}

bool MainWindow::isActiveEsc(const Dravik* esc) const
{
    const Dravik* active = escManager->getActiveEsc();
    return esc && active && esc->getId() == active->getId();
}

void MainWindow::activeEscChanged(int oldId, int newId)
{
    Q_UNUSED(oldId)
    Q_UNUSED(newId)
    setActiveEscTitle();
}

void MainWindow::escConnectionStatusChanged(Dravik* esc, bool connected)
{
    Q_UNUSED(connected)
    if (isActiveEsc(esc))
        setActiveEscTitle();
}

void MainWindow::escRenamed(Dravik* esc, QString newName)
{
    Q_UNUSED(newName)
    if (isActiveEsc(esc))
        setActiveEscTitle();
}

void MainWindow::escVersionChanged(Dravik* esc)
{
    if (isActiveEsc(esc))
        setActiveEscTitle();
}

void MainWindow::toggleCalibrationMode(bool on)
{
    ui->actionConfig->setEnabled(!on);
    ui->actionTelemetry->setEnabled(!on);
    ui->actionConsole->setEnabled(!on);
    ui->actionUpdate->setEnabled(!on);
    connectionWidget->toggleCalibrationMode(on);
}

void MainWindow::onEscCalibrationStarted()
{
    toggleCalibrationMode(true);
}

void MainWindow::onEscCalibrationEnded()
{
    toggleCalibrationMode(false);
}

void MainWindow::updateConnectionDockHeight(int h)
{
    connectionWidget->setFixedHeight(h);
}

void MainWindow::loadTranslations()
{
    const QFileInfoList files =
        QDir(translationsPath)
            .entryInfoList(QStringList{QStringLiteral("*.qm")}, QDir::Files | QDir::Readable, QDir::Name);
    for (const QFileInfo& fi : files) {
        // prefix_de.qm gives "de", prefix_pt_br.qm gives "pt_BR"; a name without an underscore names no language.
        QStringList pieces = fi.baseName().split(QLatin1Char('_'));
        pieces.removeFirst();
        if (pieces.isEmpty())
            continue;
        QString language;
        QString country;
        if (pieces.size() == 1) {
            language = pieces.at(0).toLower();
        } else {
            language = pieces.at(pieces.size() - 2).toLower();
            country = pieces.last().toUpper();
        }
        const QString code = country.isEmpty() ? language : language + QLatin1Char('_') + country;
        auto* translator = new QTranslator(QCoreApplication::instance());
        if (!translator->load(fi.absoluteFilePath())) {
            delete translator;
            continue;
        }
        QTranslator* replaced = translators.value(code, nullptr);
        translators.insert(code, translator);
        if (replaced && replaced != currentTranslator)
            delete replaced;
        qCDebug(lcWindow) << "Loaded language file:" << fi.absoluteFilePath() << language << country;
    }
}

void MainWindow::migrateOldSettings()
{
    QSettings settings;
    if (settings.contains(QStringLiteral("APP_VERSION")))
        return;
    const QString oldName =
        QCoreApplication::applicationName().replace(QStringLiteral("Kelmo"), QStringLiteral("Dravik GUI"));
    QSettings old(QSettings::IniFormat, QSettings::UserScope, QCoreApplication::organizationName(), oldName);
    qCDebug(lcWindow) << "Looking for old settings in" << old.fileName();
    if (!old.contains(QStringLiteral("APP_VERSION")))
        return;
    qCDebug(lcWindow) << "Copying settings from" << old.fileName() << "to" << settings.fileName();
    const QStringList keys = old.allKeys();
    for (const QString& key : keys)
        settings.setValue(key, old.value(key));
    settings.sync();
    qCDebug(lcWindow) << "Done converting settings.";
}

void MainWindow::readSettings()
{
    QSettings settings;
    if (settings.contains(QStringLiteral("WINDOW_GEOMETRY")))
        restoreGeometry(settings.value(QStringLiteral("WINDOW_GEOMETRY")).toByteArray());
    if (settings.contains(QStringLiteral("WINDOW_STATE")))
        restoreState(settings.value(QStringLiteral("WINDOW_STATE")).toByteArray());

    bool ok = false;
    const int index = settings.value(QStringLiteral("ACTIVE_STACK_WIDGET"), 0).toInt(&ok);
    const QList<QAction*> actions = pagesActionGroup->actions();
    // Only page actions: the group's last action (Exit, index 6) has no page and would close the window.
    QAction* act = (ok && index >= 0 && index < centralStackWidget->count()) ? actions.at(index) : ui->actionConfig;
    // A hidden action is also disabled and ignores trigger(); the settings page is reached that way only.
    if (act->isEnabled()) {
        act->trigger();
    } else {
        act->setChecked(true);
        mainActionTriggered(act);
    }
}

void MainWindow::writeSettings()
{
    QSettings settings;
    settings.setValue(QStringLiteral("APP_VERSION"), SettingsVersion);
    if (!isMinimized()) {
        settings.setValue(QStringLiteral("WINDOW_GEOMETRY"), saveGeometry());
        settings.setValue(QStringLiteral("WINDOW_STATE"), saveState());
    }
    settings.setValue(QStringLiteral("ACTIVE_STACK_WIDGET"), centralStackWidget->currentIndex());
    settings.setValue(QStringLiteral("UI_LANGUAGE"), currentLanguage);
    settings.sync();
}

void MainWindow::updateWindowTitle()
{
    setWindowTitle(QCoreApplication::applicationName() + QStringLiteral(" v") + QCoreApplication::applicationVersion());
}

void MainWindow::on_actionReloadStyle_triggered()
{
    loadStylesheet();
    qCDebug(lcWindow) << "Reloaded stylesheet.";
}

void MainWindow::on_actionAbout_triggered()
{
    const QString text =
        tr("<p><b><a href='%1'>Orvanto Dravik Configuration Utility</a></b></p>"
           "<p>Version: %2 (%3)</p>"
           "<p>Published by <a href='%4'>Orvanto</a> for the <a href='%5'>Kelmo project</a>.</p>"
           "<p>In-context popup help tips (tooltips) are available for most buttons and form fields by using your "
           "mouse to hover the cursor over them. Some screens also have their own dedicated Help functions.</p>"
           "<p>Additional help is available online for <a href='%6'>Dravik</a> and <a href='%7'>Orvanto Kelmo</a>.</p>"
           "<p>Built with the Qt widget toolkit, version %8. Qt is a registered trademark of its owner.</p>")
            .arg(QStringLiteral("https://orvanto.example/kelmo"), QStringLiteral("1.0.0"), QStringLiteral("2015-08-18"),
                 QStringLiteral("https://orvanto.example"), QStringLiteral("https://orvanto.example/kelmo/project"),
                 QStringLiteral("https://orvanto.example/dravik"), QStringLiteral("https://orvanto.example/kelmo/help"),
                 QStringLiteral("5.5.0"));
    QMessageBox::about(this, tr("About Orvanto Kelmo"), text);
}
