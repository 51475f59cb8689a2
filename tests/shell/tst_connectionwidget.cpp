// The connection panel: the port list and its tags, speeds, settings, translation, and connecting,
// reconnecting, renaming and removing ESCs against simulated ones, as the status log reports them.
#include "connectionwidget.h"
#include "escmanager.h"
#include "panelfixture.h"
#include "portenumerator.h"
#include "simulatedesc.h"
#include "statuswidget.h"
#include "testsupport.h"
#include "textbrowser.h"
#include "windowtitlewidget.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHash>
#include <QInputDialog>
#include <QListWidget>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>
#include <QtTest>

namespace {

// The panel's port list, as the user meets it.
struct Fixture : PanelFixture {
    // Entries are keyed by port name in their item data; -1 means the port is not listed.
    int portIndex(const QString& name) const { return ui()->portName->findData(name); }
    QString portText(const QString& name) const { return ui()->portName->itemText(portIndex(name)); }
    bool portEnabled(const QString& name) const
    {
        // This assumes the combo's model is a QStandardItemModel, where a marked port shows as a
        // cleared enabled flag.
        auto* m = qobject_cast<QStandardItemModel*>(ui()->portName->model());
        return m->item(portIndex(name))->flags().testFlag(Qt::ItemIsEnabled);
    }
    void choosePort(const QString& name)
    {
        ui()->portName->setCurrentIndex(portIndex(name));
        // setCurrentIndex alone never emits activated, which Qt keeps for user picks, so it is
        // emitted by hand to make the panel react as it does to a user.
        emit ui()->portName->activated(portIndex(name));
    }
    void chooseSpeed(int speed)
    {
        // The speed is looked up by its item data, the number, not by the grouped text shown.
        const int i = ui()->portSpeed->findData(speed);
        ui()->portSpeed->setCurrentIndex(i);
        emit ui()->portSpeed->activated(i);
    }
};

// Each entry is written as text|data|flags, so comparing two lists catches a change in shown text,
// port name or enabled state.
QStringList entries(QComboBox* box)
{
    QStringList out;
    auto* m = qobject_cast<QStandardItemModel*>(box->model());
    for (int i = 0; i < box->count(); ++i)
        out << QStringLiteral("%1|%2|%3")
                   .arg(box->itemText(i), box->itemData(i).toString())
                   .arg(int(m->item(i)->flags()));
    return out;
}

// A translator that answers a few of the panel's texts in another language, to watch the panel follow.
class MockTranslator : public QTranslator
{
public:
    // A translator with no loaded file counts as empty; reporting non-empty lets installTranslator
    // return true, which tagsFollowTranslation checks.
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override
    {
        Q_UNUSED(disambiguation)
        Q_UNUSED(n)
        if (qstrcmp(context, "ConnectionWidget") != 0)
            return QString();
        static const QHash<QString, QString> german = {
            {QStringLiteral("INVALID PORT"), QStringLiteral("PORT UNGÜLTIG")},
            {QStringLiteral("USED"), QStringLiteral("BELEGT")},
            {QStringLiteral("ESC Connections"), QStringLiteral("ESC-Verbindungen")},
            {QStringLiteral("New Connection Properties"), QStringLiteral("Neue Verbindung")},
            {QStringLiteral("<new connection>"), QStringLiteral("<neue Verbindung>")},
            {QStringLiteral("Port:"), QStringLiteral("Anschluss:")},
            {QStringLiteral("Connect"), QStringLiteral("Verbinden")},
        };
        // Any text not in the table comes back empty, so it stays in English.
        return german.value(QString::fromUtf8(sourceText));
    }
};

} // namespace

// QtTest runs these slots in declaration order, not in the order the definitions appear below.
class TestConnectionWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    // Ports, speeds, settings, translation
    void portList_data();
    void portList();
    void twoRefreshesChangeNothing();
    void noPortsPlaceholder();
    void tagsFollowTranslation();
    void speeds_data();
    void speeds();
    void firstRunDefaults();
    void rememberedValuesSurviveAbsence();
    void listViewToggleIsStored();
    void calibrationModeLocksSelector();
    void escListCutsNamesInTheMiddle();

    // Connections
    void connectSequence();
    void silentEscIsACommunicationError();
    void speedChangeReconnects_data();
    void speedChangeReconnects();
    void portChangeReconnectsToChosenPort();
    void connectUsesTheShownPortAndSpeed();
    void otherEscDisconnectionKeepsReconnectPending();
    void addStartsNewConnection();
    void renameNeedsSerialAndIsStoredByIt();
    void removal();
    void pressesDuringDisconnectOrRemoval_data();
    void pressesDuringDisconnectOrRemoval();
};

void TestConnectionWidget::initTestCase()
{
    // The fixed organization and application names and the INI format give every test one
    // QSettings store for init to clear. The US English locale fixes the digit grouping the speeds
    // rows expect, such as 230,400.
    QCoreApplication::setOrganizationName("Orvanto");
    QCoreApplication::setApplicationName("Orvanto Kelmo");
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void TestConnectionWidget::init()
{
    QSettings s;
    // Clearing and syncing before each test means every Fixture meets empty settings, as on a
    // first run; firstRunDefaults and rememberedValuesSurviveAbsence rely on it.
    s.clear();
    s.sync();
}

// ---------------------------------------------------------------------------------------------------------------

void TestConnectionWidget::escListCutsNamesInTheMiddle()
{
    Fixture f;
    // Two names that differ only in the port at their end, and one that looks like markup.
    const QStringList names{QStringLiteral("Front pump ESC on /dev/ttyUSB0"),
                            QStringLiteral("Front pump ESC on /dev/ttyUSB1"), QStringLiteral("<b>Bench</b> & co")};
    // The ESCs exist before the panel below is built, so it fills its list from the manager.
    for (const QString& name : names)
        EscManager::instance()->addEsc()->setName(name);
    f.make();
    // With this window size the list is expected to be exactly 165 by 90, which gives the elision
    // check below a known width.
    f.panel->resize(700, 180);
    f.panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.panel.get()));

    QListWidget* list = f.ui()->connectedEscList;
    QVERIFY(list->isVisible());
    QCOMPARE(list->size(), QSize(165, 90));
    QCOMPARE(list->count(), names.size());
    // The whole name is the item's tool tip, shown as written.
    for (int i = 0; i < names.size(); ++i) {
        const QString tip = list->item(i)->toolTip();
        QTextDocument shown;
        shown.setHtml(tip);
        // A rich-text tip must render back to the exact name, so markup in a name has to arrive
        // escaped; a plain tip must equal the name as it is.
        QCOMPARE(Qt::mightBeRichText(tip) ? shown.toPlainText() : tip, names.at(i));
    }

    // Too wide for the list, the names are cut, not scrolled sideways; cut in the middle, the ports at their
    // ends still tell the two rows apart.
    QVERIFY(list->fontMetrics().horizontalAdvance(list->item(0)->text()) > list->viewport()->width());
    // An item as wide as the viewport is laid out to the view, not to its text. The check retries
    // because layout settles on a later pass.
    QTRY_COMPARE(list->visualItemRect(list->item(0)).width(), list->viewport()->width());
    QVERIFY(!list->horizontalScrollBar()->isVisible());
    // The two rows' pixels are compared: same size but different images means the elided texts
    // differ, which needs the distinct port endings to survive the cut.
    const QImage first = list->viewport()->grab(list->visualItemRect(list->item(0))).toImage();
    const QImage second = list->viewport()->grab(list->visualItemRect(list->item(1))).toImage();
    QCOMPARE(first.size(), second.size());
    QVERIFY(first != second);
}

void TestConnectionWidget::portList_data()
{
    QTest::addColumn<QString>("friendly");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("text"); // %P is the port name
    QTest::addColumn<bool>("enabled");

    // portList runs the steps left to right. add registers the virtual port; remove drops it;
    // otherEsc gives a new Dravik a serial link on it; current makes the first such one active;
    // removeEsc removes that one; refresh triggers the panel's refresh action.
    QTest::newRow("present") << ""
                             << "add"
                             << "%P" << true;
    // A trailing "(COM3)" is dropped from the shown friendly name.
    QTest::newRow("friendly name with (COM3)") << "USB Serial Port (COM3)"
                                               << "add"
                                               << "%P - USB Serial Port" << true;
    // Brackets inside a device name stay part of the name and are not taken for one of the panel's
    // tags.
    QTest::newRow("brackets in a name are no tag") << "Bridge [ACM] (COM7)"
                                                   << "add"
                                                   << "%P - Bridge [ACM]" << true;
    // A vanished port keeps its entry, tagged and disabled, instead of leaving the list.
    QTest::newRow("removed") << "USB Serial Port (COM3)"
                             << "add,remove"
                             << "%P - USB Serial Port [INVALID PORT]" << false;
    QTest::newRow("removed and back") << "USB Serial Port (COM3)"
                                      << "add,remove,add"
                                      << "%P - USB Serial Port" << true;
    // After a refresh, a port linked to an ESC that is not current is tagged and disabled.
    QTest::newRow("used by another ESC") << ""
                                         << "add,otherEsc,refresh"
                                         << "%P [USED]" << false;
    QTest::newRow("the current ESC's own port") << ""
                                                << "add,otherEsc,refresh,current"
                                                << "%P" << true;
    // Once the first ESC on the port is current, a second ESC on the same port leaves the entry
    // plain and enabled.
    QTest::newRow("second ESC on the current's port") << ""
                                                      << "add,otherEsc,current,otherEsc,refresh"
                                                      << "%P" << true;
    // With no refresh in between, a port that comes back while an ESC holds it keeps the invalid
    // tag and stays disabled.
    QTest::newRow("back while used keeps its mark") << ""
                                                    << "add,otherEsc,remove,add"
                                                    << "%P [INVALID PORT]" << false;
    QTest::newRow("user of the port removed") << ""
                                              << "add,otherEsc,refresh,removeEsc"
                                              << "%P" << true;
}

void TestConnectionWidget::portList()
{
    QFETCH(QString, friendly);
    QFETCH(QString, steps);
    QFETCH(QString, text);
    QFETCH(bool, enabled);

    Fixture f;
    EscManager* mgr = EscManager::instance();
    const QString port = newPortName();
    Dravik* firstEsc = nullptr;
    for (const QString& step : steps.split(',')) {
        if (step == "add") {
            f.addPort(friendly, port);
        } else if (step == "remove") {
            PortEnumerator::removeVirtualPort(port);
        } else if (step == "otherEsc") {
            Dravik* esc = mgr->addEsc();
            auto* link = new DravikSerialLink;
            // The link must accept the port name, or the row fails right at this step.
            QVERIFY(link->setPortName(port));
            esc->setLink(link);
            if (!firstEsc)
                firstEsc = esc;
        } else if (step == "current") {
            mgr->setActiveEsc(firstEsc);
        } else if (step == "removeEsc") {
            mgr->removeEsc(firstEsc);
        } else if (step == "refresh") {
            f.ui()->actionRefresh_Ports->trigger();
        }
    }
    // Whatever the steps did, the port must still be listed.
    QVERIFY(f.portIndex(port) >= 0);
    QCOMPARE(f.portText(port), QString(text).replace("%P", port));
    QCOMPARE(f.portEnabled(port), enabled);
    // Listed once, whatever happened to it.
    int n = 0;
    for (int i = 0; i < f.ui()->portName->count(); ++i)
        n += f.ui()->portName->itemData(i).toString() == port;
    QCOMPARE(n, 1);
    // Only rows that end with current check that the active ESC's port became the selection.
    if (steps.endsWith("current"))
        QCOMPARE(f.panel->getSelectedPortName(), port);
}

void TestConnectionWidget::twoRefreshesChangeNothing()
{
    Fixture f;
    f.addPort("USB Serial Port (COM3)");
    // One port is removed so the list holds a tagged entry as well as plain ones.
    const QString gone = f.addPort("Bridge [ACM] (COM9)");
    PortEnumerator::removeVirtualPort(gone);
    f.addPort();
    const QStringList before = entries(f.ui()->portName);
    f.ui()->actionRefresh_Ports->trigger();
    f.ui()->actionRefresh_Ports->trigger();
    QCOMPARE(entries(f.ui()->portName), before);
    // This confirms the snapshot held a tagged entry, so two refreshes are shown to leave tag
    // texts alone too.
    QVERIFY(before.join('\n').contains("[INVALID PORT]"));
}

void TestConnectionWidget::noPortsPlaceholder()
{
    // A machine without serial ports: only the ports this test announces exist.
    struct OnlyOurs {
        OnlyOurs()
        {
            // Only ports whose names start with the fixture's prefix pass, so real serial ports on
            // the machine stay out of the list.
            ConnectionWidget::setPortSource([] {
                QList<PortInfo> out;
                for (const PortInfo& pi : PortEnumerator::getPorts()) {
                    if (pi.portName.startsWith(QLatin1String("/dev/kelmo-tst-")))
                        out << pi;
                }
                return out;
            });
        }
        // The default source comes back when this object dies, and that happens after f, which was
        // declared later. This holds even when a check returns from the test early.
        ~OnlyOurs() { ConnectionWidget::setPortSource(nullptr); }
    } onlyOurs;
    Fixture f;
    // The placeholder is the only entry, with its own text and item data.
    QCOMPARE(f.ui()->portName->count(), 1);
    QCOMPARE(f.ui()->portName->itemText(0), QStringLiteral("No ports found."));
    QCOMPARE(f.ui()->portName->itemData(0).toString(), QStringLiteral("[no ports]"));

    // Even selected, the placeholder is no port: nothing to connect to, and no ESC is made for it.
    f.ui()->portName->setCurrentIndex(0);
    QVERIFY(!f.panel->isPortSelected());
    QCOMPARE(f.panel->getSelectedPortName(), QString());
    f.ui()->actionConnect->trigger();
    // Connecting with only the placeholder logs the request for a port, makes no ESC, and leaves
    // Connect enabled and unchecked.
    QVERIFY(f.logged("Please select a Port."));
    QVERIFY(EscManager::instance()->escList().isEmpty());
    QVERIFY(f.ui()->actionConnect->isEnabled());
    QVERIFY(!f.ui()->actionConnect->isChecked());

    // Refreshing never marks it, and the first real port replaces it, usable at once.
    f.ui()->actionRefresh_Ports->trigger();
    QCOMPARE(f.ui()->portName->itemText(0), QStringLiteral("No ports found."));
    const QString port = f.addPort("USB Serial Port (COM3)");
    // Still one entry: the real port takes the placeholder's place instead of being appended, and
    // it becomes the selection.
    QCOMPARE(f.ui()->portName->count(), 1);
    QCOMPARE(f.portText(port), port + " - USB Serial Port");
    QVERIFY(f.portEnabled(port));
    QCOMPARE(f.panel->getSelectedPortName(), port);
}

void TestConnectionWidget::tagsFollowTranslation()
{
    Fixture f;
    const QString gone = f.addPort("Bridge [ACM] (COM9)");
    PortEnumerator::removeVirtualPort(gone);
    const QString port = f.addPort();
    // A Dravik linked to the port marks it as used at the next refresh.
    Dravik* esc = EscManager::instance()->addEsc();
    auto* link = new DravikSerialLink;
    QVERIFY(link->setPortName(port));
    esc->setLink(link);
    f.ui()->actionRefresh_Ports->trigger();
    QCOMPARE(f.portText(gone), gone + " - Bridge [ACM] [INVALID PORT]");
    QCOMPARE(f.portText(port), port + " [USED]");

    MockTranslator de;
    QVERIFY(QCoreApplication::installTranslator(&de));
    // The panel retranslates on the language-change event, which may arrive on a later pass of the
    // event loop, so the comparison retries.
    QTRY_COMPARE(f.portText(gone), gone + " - Bridge [ACM] [PORT UNGÜLTIG]");
    QCOMPARE(f.portText(port), port + " [BELEGT]");
    QCOMPARE(f.ui()->connectedEscCombo->itemText(0), QStringLiteral("<neue Verbindung>"));
    QCOMPARE(f.ui()->label_portName->text(), QStringLiteral("Anschluss:"));
    // Both window titles must be translated; which title widget carries which text is left open.
    const auto titles = f.panel->findChildren<WindowTitleWidget*>();
    QStringList titleTexts;
    for (auto* t : titles)
        titleTexts << t->text();
    QVERIFY2(titleTexts.contains("ESC-Verbindungen") && titleTexts.contains("Neue Verbindung"),
             qPrintable(titleTexts.join('|')));
    QCOMPARE(f.ui()->actionConnect->text(), QStringLiteral("Verbinden"));

    // Refreshing in the new language neither doubles the tags nor strips the bracketed device name.
    f.ui()->actionRefresh_Ports->trigger();
    f.ui()->actionRefresh_Ports->trigger();
    QCOMPARE(f.portText(gone), gone + " - Bridge [ACM] [PORT UNGÜLTIG]");
    // A translated tag comes off when the port comes back.
    f.addPort("Bridge [ACM] (COM9)", gone);
    QCOMPARE(f.portText(gone), gone + " - Bridge [ACM]");
    QVERIFY(f.portEnabled(gone));

    // Taking the translator away brings the English tags and texts back, again after a
    // language-change event.
    QVERIFY(QCoreApplication::removeTranslator(&de));
    QTRY_COMPARE(f.portText(port), port + " [USED]");
    QCOMPARE(f.ui()->connectedEscCombo->itemText(0), QStringLiteral("<new connection>"));
}

void TestConnectionWidget::speeds_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("speed");
    QTest::addColumn<QString>("text");

    // index is the position in the speed list. The text follows the US English grouping set in
    // initTestCase: no separator below 1000, a comma above.
    QTest::newRow("first") << 0 << 110 << "110";
    QTest::newRow("no grouping below 1000") << 2 << 600 << "600";
    QTest::newRow("14,400") << 7 << 14400 << "14,400";
    QTest::newRow("56,000") << 10 << 56000 << "56,000";
    QTest::newRow("230,400") << 14 << 230400 << "230,400";
    QTest::newRow("last") << 17 << 921600 << "921,600";
}

void TestConnectionWidget::speeds()
{
    QFETCH(int, index);
    QFETCH(int, speed);
    QFETCH(QString, text);

    Fixture f;
    // The list holds 18 speeds; the loop below checks they rise strictly, so each speed appears
    // once.
    QCOMPARE(f.ui()->portSpeed->count(), 18);
    QCOMPARE(f.ui()->portSpeed->itemData(index).toInt(), speed);
    QCOMPARE(f.ui()->portSpeed->itemText(index), text);
    for (int i = 1; i < f.ui()->portSpeed->count(); ++i)
        QVERIFY(f.ui()->portSpeed->itemData(i).toInt() > f.ui()->portSpeed->itemData(i - 1).toInt());
}

void TestConnectionWidget::firstRunDefaults()
{
    Fixture f;
    f.panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.panel.get()));
    // On a first run the list view is expanded, the drop-down is hidden and the status log sits
    // beside the panel.
    QVERIFY(f.ui()->actionToggleListView->isChecked());
    QVERIFY(f.ui()->connectedEscList->isVisible());
    QVERIFY(!f.ui()->connectedEscCombo->isVisible());
    QVERIFY(f.ui()->btn_add->isVisible());
    QCOMPARE(f.log->getPosition(), QStringLiteral("side"));
    // With nothing stored the default speed is 230400, and no port is selected.
    QCOMPARE(f.ui()->portSpeed->currentData().toInt(), 230400);
    QVERIFY(!f.panel->isPortSelected());
    QCOMPARE(f.panel->getSelectedPortName(), QString());
    // The new-connection state.
    QVERIFY(f.ui()->actionAdd->isChecked());
    QVERIFY(!f.ui()->actionDelete->isEnabled());
    QVERIFY(!f.ui()->actionRename->isEnabled());
    QVERIFY(!f.ui()->actionConnect->isChecked());
    // The reload button is hidden; refreshing is reached through the action and its shortcut.
    QVERIFY(f.ui()->btn_reloadPorts->isHidden());
    QCOMPARE(f.ui()->connectedEscCombo->itemText(0), QStringLiteral("<new connection>"));
    // Both actions answer Ctrl+Shift+R, as the form has it.
    QCOMPARE(f.ui()->actionDelete->shortcut(), QKeySequence("Ctrl+Shift+R"));
    QCOMPARE(f.ui()->actionRefresh_Ports->shortcut(), QKeySequence("Ctrl+Shift+R"));
    // Every selector change is stored at once, the first one during construction.
    QSettings s;
    QCOMPARE(s.value("ESC_LIST_EXPANDED").toBool(), true);
    QCOMPARE(s.value("ESC_BAUD_RATE").toInt(), 230400);
    // With no port selected, an empty name is stored.
    QCOMPARE(s.value("ESC_PORT_NAME").toString(), QString());
}

void TestConnectionWidget::rememberedValuesSurviveAbsence()
{
    // This port is never added, so the stored choice points at a device that is absent.
    const QString absent = newPortName();
    {
        QSettings s;
        s.setValue("ESC_PORT_NAME", absent);
        s.setValue("ESC_BAUD_RATE", 250000); // not a speed the list offers
    }
    const QString present = newPortName();
    {
        Fixture f;
        f.addPort(QString(), present);
        // The stored port is missing, so nothing is selected; the stored speed is not in the list,
        // so the box shows the default 230400.
        QVERIFY(!f.panel->isPortSelected());
        QCOMPARE(f.ui()->portSpeed->currentData().toInt(), 230400);
        // Writing settings while the stored values are unavailable must keep them instead of
        // overwriting them with what the box shows.
        f.panel->writeSettings();
        QSettings s;
        QCOMPARE(s.value("ESC_PORT_NAME").toString(), absent);
        QCOMPARE(s.value("ESC_BAUD_RATE").toInt(), 250000);
    }
    {
        // The values survive the panel's destruction as well.
        QSettings s;
        QCOMPARE(s.value("ESC_PORT_NAME").toString(), absent);
        QCOMPARE(s.value("ESC_BAUD_RATE").toInt(), 250000);
    }
    // The device is back: it is selected; the user's own choice then replaces what was stored.
    {
        Fixture f;
        f.addPort(QString(), present);
        f.addPort(QString(), absent);
        // After a refresh the absent port is listed, so selecting it succeeds.
        f.ui()->actionRefresh_Ports->trigger();
        f.panel->setPortName(absent);
        QCOMPARE(f.panel->getSelectedPortName(), absent);
        // A user's picks of port and speed are stored at once, replacing the remembered values.
        f.choosePort(present);
        f.chooseSpeed(57600);
    }
    QSettings s;
    QCOMPARE(s.value("ESC_PORT_NAME").toString(), present);
    QCOMPARE(s.value("ESC_BAUD_RATE").toInt(), 57600);
    Fixture f;
    f.addPort(QString(), present);
    // The old panel is destroyed first, because make() alone would build the new one while the old
    // one still exists.
    f.panel.reset();
    f.make();
    // A panel built from the stored values selects the present port and shows 57600.
    QCOMPARE(f.panel->getSelectedPortName(), present);
    QCOMPARE(f.ui()->portSpeed->currentData().toInt(), 57600);
}

void TestConnectionWidget::listViewToggleIsStored()
{
    Fixture f;
    f.panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.panel.get()));
    // One heightChanged signal per toggle, carrying a positive height, lets the container resize
    // the panel.
    QSignalSpy height(f.panel.get(), &ConnectionWidget::heightChanged);
    f.ui()->actionToggleListView->trigger();
    QCOMPARE(height.count(), 1);
    QVERIFY(height.at(0).at(0).toInt() > 0);
    QVERIFY(!f.ui()->connectedEscList->isVisible());
    QVERIFY(f.ui()->connectedEscCombo->isVisible());
    QVERIFY(!f.ui()->btn_add->isVisible());
    QCOMPARE(f.ui()->btn_toggleEscList->arrowType(), Qt::RightArrow);
    // With the list collapsed the status log moves under the panel, and the state is stored at
    // once.
    QCOMPARE(f.log->getPosition(), QStringLiteral("under"));
    QCOMPARE(QSettings().value("ESC_LIST_EXPANDED").toBool(), false);

    f.ui()->actionToggleListView->trigger();
    QCOMPARE(height.count(), 2);
    QVERIFY(f.ui()->connectedEscList->isVisible());
    QCOMPARE(f.ui()->btn_toggleEscList->arrowType(), Qt::DownArrow);
    QCOMPARE(f.log->getPosition(), QStringLiteral("side"));
    QCOMPARE(QSettings().value("ESC_LIST_EXPANDED").toBool(), true);

    // Stored drop-down view comes back as such.
    f.ui()->actionToggleListView->trigger();
    f.panel.reset();
    f.make();
    QVERIFY(!f.ui()->actionToggleListView->isChecked());
    QCOMPARE(f.log->getPosition(), QStringLiteral("under"));
    // Entry 0 of the drop-down makes no ESC active.
    f.panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.panel.get()));
    EscManager* mgr = EscManager::instance();
    Dravik* esc = mgr->addEsc();
    mgr->setActiveEsc(esc);
    QCOMPARE(f.panel->getCurrentEsc(), esc);
    // Activating entry 0, the new-connection placeholder, clears both the manager's active ESC and
    // the panel's current one.
    emit f.ui()->connectedEscCombo->activated(0);
    QCOMPARE(mgr->getActiveEsc(), nullptr);
    QCOMPARE(f.panel->getCurrentEsc(), nullptr);
}

void TestConnectionWidget::calibrationModeLocksSelector()
{
    Fixture f;
    // The Connect and Add states are recorded first, so the check is that calibration mode leaves
    // them unchanged, whatever they started as.
    const bool connectEnabled = f.ui()->actionConnect->isEnabled();
    const bool addEnabled = f.ui()->actionAdd->isEnabled();
    f.panel->toggleCalibrationMode(true);
    QVERIFY(!f.ui()->connectedEscList->isEnabled());
    QVERIFY(!f.ui()->connectedEscCombo->isEnabled());
    QCOMPARE(f.ui()->actionConnect->isEnabled(), connectEnabled);
    QCOMPARE(f.ui()->actionAdd->isEnabled(), addEnabled);
    f.panel->toggleCalibrationMode(false);
    QVERIFY(f.ui()->connectedEscList->isEnabled());
    QVERIFY(f.ui()->connectedEscCombo->isEnabled());
}

// ---------------------------------------------------------------------------------------------------------------

void TestConnectionWidget::connectSequence()
{
    Fixture f;
    SimulatedEsc* sim = f.startSim();
    QVERIFY(sim);
    // Before any connection there is no serial number, so renaming is off.
    QVERIFY(!f.ui()->actionRename->isEnabled());
    Dravik* esc = f.connectTo(sim->portName());
    QVERIFY2(esc, qPrintable(f.log_().join('\n')));
    const QString name = esc->getName();
    // A new ESC is named from its id and port.
    QCOMPARE(name, QStringLiteral("ESC %1 on %2").arg(esc->getId()).arg(sim->portName()));

    const QStringList wanted{QStringLiteral("Connecting to %1...").arg(name),
                             QStringLiteral("CONNECTED to %1, testing ESC communications...").arg(sim->portName()),
                             QStringLiteral("CONNECTED: %1").arg(name)};
    // Keeping only the wanted lines checks their order while letting other log lines come in
    // between.
    QStringList seen;
    for (const QString& l : f.log_()) {
        if (wanted.contains(l))
            seen << l;
    }
    QCOMPARE(seen, wanted);

    QCOMPARE(f.ui()->connectedEscList->count(), 1);
    // "[C] " marks a connected ESC in the list and "[D] " a disconnected one; the label is updated
    // later, so the comparison retries.
    QTRY_COMPARE(f.ui()->connectedEscList->item(0)->text(), "[C] " + name);
    QVERIFY(f.ui()->connectedEscList->item(0)->isSelected());
    // Connect is re-enabled once the connection test passes, and it then stands for Disconnect.
    QTRY_VERIFY(f.ui()->actionConnect->isEnabled());
    QVERIFY(f.ui()->actionConnect->isChecked());
    QCOMPARE(f.ui()->actionConnect->iconText(), QStringLiteral("Disconnect"));
    QVERIFY(f.ui()->actionDelete->isEnabled());
    QVERIFY(!f.ui()->actionAdd->isChecked());
    // The port box follows the connected ESC's port.
    QCOMPARE(f.ui()->portName->currentData().toString(), sim->portName());

    // After the test the version is asked for, then the serial number, which makes renaming possible.
    QTRY_COMPARE(esc->getFwVerMaj(), 3);
    QTRY_VERIFY(f.ui()->actionRename->isEnabled());
    QStringList sent;
    for (const SimTextLine& l : sim->receivedLines())
        sent << l.text;
    QVERIFY2(sent.contains("version"), qPrintable(sent.join('|')));
    QVERIFY2(sent.contains("serno"), qPrintable(sent.join('|')));
    QVERIFY(sent.indexOf("version") < sent.indexOf("serno"));

    // Disconnecting through the same action.
    f.ui()->actionConnect->trigger();
    QTRY_VERIFY(f.logged("DISCONNECTED: " + name));
    QTRY_COMPARE(f.ui()->connectedEscList->item(0)->text(), "[D] " + name);
    QTRY_VERIFY(f.ui()->actionConnect->isEnabled());
    QVERIFY(!f.ui()->actionConnect->isChecked());
    QCOMPARE(f.ui()->actionConnect->iconText(), QStringLiteral("Connect"));
    // A disconnect asked for by the user is not followed by an automatic reconnection.
    QVERIFY(!f.logged("RE-CONNECTING: " + name));
}

void TestConnectionWidget::silentEscIsACommunicationError()
{
    Fixture f;
    // A silent simulator never answers, so the connection test can only fail.
    SimulatedEsc* sim = f.startSim(true);
    QVERIFY(sim);
    f.panel->setPortName(sim->portName());
    f.ui()->actionConnect->trigger();
    Dravik* esc = f.panel->getCurrentEsc();
    QVERIFY(esc);
    const QString name = esc->getName();
    // The longer wait leaves room for the connection test to use up its retries before the
    // disconnect.
    QTRY_VERIFY_WITH_TIMEOUT(f.logged("DISCONNECTED: " + name), 30000);
    const QStringList l = f.log_();
    // Order checked: the link opens, the communication error follows, then the disconnect, and a
    // CONNECTED line never appears.
    const int commError = l.indexOf("COMMUNICATION ERROR with " + name);
    QVERIFY2(commError >= 0, qPrintable(l.join('\n')));
    QVERIFY(commError < l.indexOf("DISCONNECTED: " + name));
    QVERIFY(l.indexOf("CONNECTED to " + sim->portName() + ", testing ESC communications...") < commError);
    QVERIFY(!l.contains("CONNECTED: " + name));
    // The log shows the ESC's own error, relayed by the manager.
    QVERIFY2(l.contains(name + " ERROR: Connection test retry limit exceeded."), qPrintable(l.join('\n')));
    QTRY_VERIFY(f.ui()->actionConnect->isEnabled());
    QVERIFY(!f.ui()->actionConnect->isChecked());
    QTRY_COMPARE(f.ui()->connectedEscList->item(0)->text(), "[D] " + name);
}

void TestConnectionWidget::speedChangeReconnects_data()
{
    // true sets the speed through setBaudRate, the call used on the parameter editor's behalf;
    // false picks it in the box as a user does.
    QTest::addColumn<bool>("fromEditor");
    // The user's pick is made for a second ESC, and the first one is chosen in the ESC list in the same pass of
    // the event loop, before the pick's reconnection runs.
    QTest::addColumn<bool>("otherEscChosen");
    QTest::newRow("parameter editor") << true << false;
    QTest::newRow("user") << false << false;
    QTest::newRow("user, then another ESC chosen") << false << true;
}

void TestConnectionWidget::speedChangeReconnects()
{
    QFETCH(bool, fromEditor);
    QFETCH(bool, otherEscChosen);
    Fixture f;
    SimulatedEsc* sim = f.startSim();
    QVERIFY(sim);

    // Not connected: choosing only changes the selection.
    f.panel->setPortName(sim->portName());
    f.chooseSpeed(57600);
    // setBaudRate moves the box to the listed speed; with nothing connected no ESC is made.
    f.panel->setBaudRate(115200);
    QCOMPARE(f.ui()->portSpeed->currentData().toInt(), 115200);
    QVERIFY(EscManager::instance()->escList().isEmpty());
    f.chooseSpeed(230400);

    Dravik* esc = f.connectTo(sim->portName());
    QVERIFY2(esc, qPrintable(f.log_().join('\n')));
    const QString name = esc->getName();
    // The link opens at the speed shown when Connect was pressed.
    QCOMPARE(esc->getLink()->getBaudRate(), 230400);

    // A speed the list does not hold is ignored.
    f.panel->setBaudRate(250000);
    QCOMPARE(f.ui()->portSpeed->currentData().toInt(), 230400);
    // An ignored speed leaves no reconnection queued.
    QVERIFY(!f.panel->isReconnectPending());

    if (otherEscChosen) {
        SimulatedEsc* otherSim = f.startSim();
        QVERIFY(otherSim);
        // Add clears the current ESC so the next connection makes a second one.
        f.ui()->actionAdd->trigger();
        f.chooseSpeed(230400);
        Dravik* other = f.connectTo(otherSim->portName());
        QVERIFY2(other, qPrintable(f.log_().join('\n')));
        f.panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.panel.get()));
        // Row 0 belongs to the first ESC; rows store the ESC id under Qt::UserRole.
        QListWidgetItem* item = f.ui()->connectedEscList->item(0);
        QCOMPARE(item->data(Qt::UserRole).toInt(), esc->getId());

        // The pick applies to the second ESC, the current one at this point.
        f.chooseSpeed(460800);
        // Emitted before the event loop runs, the press makes the first ESC current while the
        // pick's queued reconnection is still waiting.
        emit f.ui()->connectedEscList->itemPressed(item);
        QCOMPARE(f.panel->getCurrentEsc(), esc);
        // The pick's reconnection, queued behind the list's signal, runs here; one it started is over once
        // nothing is pending.
        QCoreApplication::sendPostedEvents(f.panel.get(), QEvent::MetaCall);
        QTRY_VERIFY_WITH_TIMEOUT(!f.panel->isReconnectPending(), 15000);
        QVERIFY2(!f.logged("RE-CONNECTING: " + name), qPrintable(f.log_().join('\n')));
        QVERIFY2(!f.logged("RE-CONNECTING: " + other->getName()), qPrintable(f.log_().join('\n')));
        // Neither ESC was reconnected: both links keep 230400, and the box shows the first ESC's
        // speed.
        QVERIFY(esc->isConnected() && other->isConnected());
        QCOMPARE(esc->getLink()->getBaudRate(), 230400);
        QCOMPARE(other->getLink()->getBaudRate(), 230400);
        QCOMPARE(f.ui()->portSpeed->currentData().toInt(), 230400);
        return;
    }

    if (fromEditor)
        f.panel->setBaudRate(460800);
    else
        f.chooseSpeed(460800);
    // Two CONNECTED lines, the first connection and the reconnection, mean the new speed took
    // effect.
    QTRY_COMPARE_WITH_TIMEOUT(f.count("CONNECTED: " + name), 2, 15000);
    QVERIFY(f.logged("RE-CONNECTING: " + name));
    // The reconnection happens without the ESC being reported as disconnected, and no new ESC is
    // made.
    QVERIFY(!f.logged("DISCONNECTED: " + name));
    QCOMPARE(esc->getLink()->getBaudRate(), 460800);
    QCOMPARE(f.ui()->portSpeed->currentData().toInt(), 460800);
    QTRY_VERIFY(f.ui()->actionConnect->isEnabled());
    QVERIFY(f.ui()->actionConnect->isChecked());
    QVERIFY(!f.panel->isReconnectPending());
    QCOMPARE(EscManager::instance()->escList().size(), 1);

    // Choosing the speed already selected still reconnects a connected ESC.
    f.chooseSpeed(460800);
    QTRY_COMPARE_WITH_TIMEOUT(f.count("CONNECTED: " + name), 3, 15000);
    // Each speed pick on a connected ESC adds one RE-CONNECTING and one CONNECTED line: 2 and 3
    // after this pick.
    QCOMPARE(f.count("RE-CONNECTING: " + name), 2);
}

void TestConnectionWidget::portChangeReconnectsToChosenPort()
{
    Fixture f;
    SimulatedEsc* a = f.startSim();
    SimulatedEsc* b = f.startSim();
    QVERIFY(a && b);
    Dravik* esc = f.connectTo(a->portName());
    QVERIFY2(esc, qPrintable(f.log_().join('\n')));
    // Clearing b's record makes waitForLines below count only what arrives after the switch.
    b->clearRecord();

    // Picking another port while connected moves the same ESC to it: the link opens on b and the
    // test passes there.
    f.choosePort(b->portName());
    QTRY_VERIFY_WITH_TIMEOUT(f.logged("CONNECTED to " + b->portName() + ", testing ESC communications..."), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(f.logged("CONNECTED: " + esc->getName()), 15000);
    QCOMPARE(esc->getLink()->getPortName(), b->portName());
    // The name follows the new port.
    QCOMPARE(esc->getName(), QStringLiteral("ESC %1 on %2").arg(esc->getId()).arg(b->portName()));
    QCOMPARE(f.panel->getSelectedPortName(), b->portName());
    QVERIFY(b->waitForLines(1));
    // Still one ESC: the port change reuses it.
    QCOMPARE(EscManager::instance()->escList().size(), 1);
    // Port A is free again; nothing marks it.
    f.ui()->actionRefresh_Ports->trigger();
    QCOMPARE(f.portText(a->portName()), a->portName() + " - Simulated ESC");
    QVERIFY(f.portEnabled(a->portName()));
}

// A disconnected ESC connects again on what the panel shows when Connect is pressed, not on its old link's port
// and speed: a replugged adapter comes back under another name.
void TestConnectionWidget::connectUsesTheShownPortAndSpeed()
{
    Fixture f;
    SimulatedEsc* a = f.startSim();
    SimulatedEsc* b = f.startSim();
    QVERIFY(a && b);
    f.chooseSpeed(230400);
    Dravik* esc = f.connectTo(a->portName());
    QVERIFY2(esc, qPrintable(f.log_().join('\n')));
    const QString name = esc->getName();
    // The same action, while connected, disconnects; the ESC stays current afterwards.
    f.ui()->actionConnect->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(f.logged("DISCONNECTED: " + name), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(f.ui()->actionConnect->isEnabled() && !f.ui()->actionConnect->isChecked(), 15000);
    QVERIFY(!esc->isConnected());
    QCOMPARE(f.panel->getCurrentEsc(), esc);
    b->clearRecord();

    f.choosePort(b->portName());
    f.chooseSpeed(115200);
    // Connect opens a link on the port and speed now shown, b at 115200, not on a's old settings.
    f.ui()->actionConnect->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(f.logged("CONNECTED to " + b->portName() + ", testing ESC communications..."), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(f.logged("CONNECTED: " + esc->getName()), 15000);
    QCOMPARE(esc->getLink()->getPortName(), b->portName());
    QCOMPARE(esc->getLink()->getBaudRate(), 115200);
    QCOMPARE(f.panel->getSelectedPortName(), b->portName());
    QCOMPARE(f.ui()->portSpeed->currentData().toInt(), 115200);
    QVERIFY(b->waitForLines(1));
    // The same ESC is reused instead of a second one being made.
    QCOMPARE(EscManager::instance()->escList().size(), 1);
}

void TestConnectionWidget::otherEscDisconnectionKeepsReconnectPending()
{
    Fixture f;
    SimulatedEsc* a = f.startSim();
    SimulatedEsc* b = f.startSim();
    QVERIFY(a && b);
    Dravik* first = f.connectTo(a->portName());
    QVERIFY2(first, qPrintable(f.log_().join('\n')));
    // Add leaves no current ESC, so the next connection makes a second Dravik.
    f.ui()->actionAdd->trigger();
    QCOMPARE(f.panel->getCurrentEsc(), nullptr);
    Dravik* second = f.connectTo(b->portName());
    QVERIFY2(second, qPrintable(f.log_().join('\n')));
    QVERIFY(first != second);
    // The first ESC's port is taken by it.
    QCOMPARE(f.portText(a->portName()), a->portName() + " - Simulated ESC [USED]");

    // Back to the first ESC, chosen in the list.
    f.panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.panel.get()));
    QListWidgetItem* item = f.ui()->connectedEscList->item(0);
    QCOMPARE(item->data(Qt::UserRole).toInt(), first->getId());
    // Pressing the first ESC's row makes it current, and Connect then shows it connected.
    emit f.ui()->connectedEscList->itemPressed(item);
    QCOMPARE(f.panel->getCurrentEsc(), first);
    QTRY_VERIFY(f.ui()->actionConnect->isChecked());
    const QString firstName = first->getName();
    const QString secondName = second->getName();

    // The second ESC goes away while the first one's reconnection is pending.
    QVERIFY(EscManager::instance()->disconnectEsc(second));
    f.panel->setBaudRate(115200);
    QVERIFY(f.panel->isReconnectPending());

    // The first ESC connects a second time at the new speed, without a DISCONNECTED line of its
    // own.
    QTRY_VERIFY_WITH_TIMEOUT(f.count("CONNECTED: " + firstName) == 2, 15000);
    QVERIFY(f.logged("DISCONNECTED: " + secondName));
    QVERIFY(f.logged("RE-CONNECTING: " + firstName));
    QVERIFY(!f.logged("DISCONNECTED: " + firstName));
    QVERIFY(first->isConnected());
    QVERIFY(!second->isConnected());
    QCOMPARE(first->getLink()->getBaudRate(), 115200);
}

void TestConnectionWidget::addStartsNewConnection()
{
    Fixture f;
    SimulatedEsc* a = f.startSim();
    SimulatedEsc* b = f.startSim();
    QVERIFY(a && b);
    Dravik* first = f.connectTo(a->portName());
    QVERIFY(first);

    // Add starts the new-connection state: no port selected, no active ESC, Add checked, Delete
    // off. The first ESC stays connected.
    f.ui()->actionAdd->trigger();
    QVERIFY(!f.panel->isPortSelected());
    QCOMPARE(EscManager::instance()->getActiveEsc(), nullptr);
    QCOMPARE(f.panel->getCurrentEsc(), nullptr);
    QVERIFY(f.ui()->actionAdd->isChecked());
    QVERIFY(!f.ui()->actionDelete->isEnabled());
    QVERIFY(!f.ui()->actionConnect->isChecked());
    QVERIFY(first->isConnected());

    f.ui()->actionConnect->trigger();
    // With no port selected, Connect only logs the request for a port and makes no ESC.
    QCOMPARE(f.log_().last(), QStringLiteral("Please select a Port."));
    QCOMPARE(EscManager::instance()->escList().size(), 1);

    Dravik* second = f.connectTo(b->portName());
    QVERIFY2(second, qPrintable(f.log_().join('\n')));
    // Ids are handed out one after another.
    QCOMPARE(second->getId(), first->getId() + 1);
    QCOMPARE(f.ui()->connectedEscList->count(), 2);
    // The drop-down holds the new-connection entry plus both ESCs, and shows the second.
    QCOMPARE(f.ui()->connectedEscCombo->count(), 3);
    QCOMPARE(f.ui()->connectedEscCombo->currentData().toInt(), second->getId());
}

void TestConnectionWidget::renameNeedsSerialAndIsStoredByIt()
{
    Fixture f;
    SimulatedEsc* plain = f.startSim();
    SimulatedEsc* numbered = f.startSim();
    QVERIFY(plain && numbered);
    // Without a serial number there is nothing to store a chosen name by.
    plain->setSerialNumber(QString());
    const QString serial = numbered->serialNumber();

    // No serial number: nothing to store a name by, so no renaming.
    Dravik* anon = f.connectTo(plain->portName());
    QVERIFY(anon);
    QTRY_COMPARE(anon->getFwVerMaj(), 3);
    // At least three received lines and a short wait give the version and serial queries time to
    // be answered; renaming would be on by now if it were coming.
    QTRY_VERIFY(plain->receivedLines().size() >= 3);
    QTest::qWait(300);
    QVERIFY(!f.ui()->actionRename->isEnabled());
    // The slot is called directly, past the disabled action, and must return without opening a
    // dialog.
    QVERIFY(QMetaObject::invokeMethod(f.panel.get(), "on_actionRename_triggered"));
    QCOMPARE(QApplication::activeModalWidget(), nullptr);

    f.ui()->actionAdd->trigger();
    Dravik* esc = f.connectTo(numbered->portName());
    QVERIFY(esc);
    QTRY_VERIFY(f.ui()->actionRename->isEnabled());

    // Answers the next rename dialog with a text, or cancels it.
    auto answer = [](const QString& text, bool accept) {
        QTimer::singleShot(0, [text, accept] {
            auto* dlg = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            QVERIFY(dlg);
            QCOMPARE(dlg->windowTitle(), QStringLiteral("Rename ESC"));
            QCOMPARE(dlg->labelText(), QStringLiteral("ESC name:"));
            dlg->setTextValue(text);
            if (accept)
                dlg->accept();
            else
                dlg->reject();
        });
    };
    const QString before = esc->getName();
    // A cancelled dialog and a whitespace-only name both leave the name as it was.
    answer(QStringLiteral("Ignored"), false);
    f.ui()->actionRename->trigger();
    answer(QStringLiteral("   "), true);
    f.ui()->actionRename->trigger();
    QCOMPARE(esc->getName(), before);

    // Markup characters check escaping in the list and the log; the "%2" must come through
    // unchanged.
    const QString newName = QStringLiteral("Pump <left> %2 & co");
    answer(newName, true);
    f.ui()->actionRename->trigger();
    QTRY_COMPARE(esc->getName(), newName);
    QSettings s;
    // The name is stored under the ESC's serial number.
    QCOMPARE(s.value("ESC_NAMES/" + serial).toString(), newName);
    QTRY_VERIFY(f.ui()->connectedEscList->findItems("[C] " + newName, Qt::MatchExactly).size() == 1);

    // The name goes into the rich-text log as text: escaped in the markup, shown as written.
    f.ui()->actionConnect->trigger();
    // Spied lines carry the escaped markup.
    QTRY_VERIFY(f.logged("DISCONNECTED: Pump &lt;left&gt; %2 &amp; co"));
    QVERIFY(f.log->textBrowser()->document()->toPlainText().contains("DISCONNECTED: " + newName));
}

void TestConnectionWidget::removal()
{
    Fixture f;
    SimulatedEsc* a = f.startSim();
    SimulatedEsc* b = f.startSim();
    QVERIFY(a && b);
    Dravik* first = f.connectTo(a->portName());
    QVERIFY(first);
    const int firstId = first->getId();
    f.ui()->actionAdd->trigger();
    Dravik* second = f.connectTo(b->portName());
    QVERIFY(second);

    // Removing another ESC leaves the current one as it is.
    EscManager::instance()->removeEsc(first);
    // Removing an ESC that is not current logs the removal and drops its row, and the current ESC
    // stays.
    QVERIFY(f.logged("ESC Removed."));
    QCOMPARE(f.panel->getCurrentEsc(), second);
    QCOMPARE(EscManager::instance()->getEsc(firstId), nullptr);
    QCOMPARE(f.ui()->connectedEscList->count(), 1);
    // Its port is free again.
    QVERIFY(f.portEnabled(a->portName()));

    // Clearing the spy means the next "ESC Removed." line can only come from Delete.
    f.lines->clear();
    QVERIFY(f.ui()->actionDelete->isEnabled());
    f.ui()->actionDelete->trigger();
    QTRY_VERIFY(f.logged("ESC Removed."));
    QVERIFY(EscManager::instance()->escList().isEmpty());
    QCOMPARE(f.panel->getCurrentEsc(), nullptr);
    QVERIFY(!f.ui()->actionDelete->isEnabled());
    QVERIFY(f.ui()->actionAdd->isChecked());
    // After the current ESC is removed, the panel returns to the new-connection state and keeps
    // the removed ESC's port selected.
    QCOMPARE(f.panel->getSelectedPortName(), b->portName());
    const auto titles = f.panel->findChildren<WindowTitleWidget*>();
    bool newTitle = false;
    for (auto* t : titles)
        newTitle |= t->text() == QLatin1String("New Connection Properties");
    QVERIFY(newTitle);
    QCOMPARE(f.ui()->connectedEscList->count(), 0);
    // Only the new-connection entry is left in the drop-down.
    QCOMPARE(f.ui()->connectedEscCombo->count(), 1);
}

void TestConnectionWidget::pressesDuringDisconnectOrRemoval_data()
{
    QTest::addColumn<bool>("removal"); // Delete, else Disconnect
    // byShortcut presses the action's shortcut instead of clicking its tool button.
    QTest::addColumn<bool>("byShortcut");
    QTest::newRow("Disconnect, clicked") << false << false;
    QTest::newRow("Disconnect, Ctrl+Shift+C") << false << true;
    QTest::newRow("Delete, clicked") << true << false;
    QTest::newRow("Delete, Ctrl+Shift+R") << true << true;
}

// A Disconnect or a removal pressed as a user presses it: its waits (the drain of the ESC's queue, the removal's
// settling) begin once the press has been delivered. Pressed again at once, while the queue drains, and while the
// removal settles, it does nothing more: one disconnection, one removal, no new connection.
void TestConnectionWidget::pressesDuringDisconnectOrRemoval()
{
    QFETCH(bool, removal);
    QFETCH(bool, byShortcut);
    Fixture f;
    SimulatedEsc* sim = f.startSim();
    QVERIFY(sim);
    // Clicks and shortcuts reach the panel only while it is the active window.
    QVERIFY(f.showActive());
    QAction* action = removal ? f.ui()->actionDelete : f.ui()->actionConnect;

    // Connect, clicked too, waits for nothing under the click: the link opens and is tested later.
    f.panel->setPortName(sim->portName());
    f.press(f.ui()->actionConnect);
    // QPointer lets a removal be seen as the pointer going null.
    const QPointer<Dravik> esc = f.panel->getCurrentEsc();
    QVERIFY(esc);
    const QString name = esc->getName();
    QTRY_VERIFY_WITH_TIMEOUT(f.logged("CONNECTED: " + name), 15000);
    // Starts from an empty command queue, after the version and serial queries are done.
    QTRY_VERIFY_WITH_TIMEOUT(f.ui()->actionRename->isEnabled() && esc->pendingCommandCount() == 0, 15000);
    QVERIFY(f.ui()->actionConnect->isEnabled() && f.ui()->actionConnect->isChecked());
    // The link is watched separately, since it can close while the ESC still exists.
    const QPointer<DravikSerialLink> link = esc->getLink();

    // A command answered late keeps the queue draining for a while.
    sim->setReplyDelayMs(300);
    // This queued command keeps the queue draining once the disconnect begins.
    esc->requestEscVersion();

    // While the operation runs the user picks the same ESC in the list, which shows it again, and presses once
    // more; what the action showed then is recorded. Removals are pressed again as they settle, link closed.
    const int escId = esc->getId();
    QStringList again;
    bool draining = false;
    // Connections with this context end when the test returns, so later signals never touch these
    // locals.
    QObject scope;
    QObject::connect(EscManager::instance(), &EscManager::escAboutToDisconnect, &scope,
                     [&draining] { draining = true; });
    QTimer user;
    // A zero interval fires on every pass of the event loop, so the simulated user acts as soon as
    // a state appears.
    user.setInterval(0);
    QObject::connect(&user, &QTimer::timeout, [&] {
        const bool linkOpen = link && link->isConnected();
        QString when;
        // The first extra press comes once draining has begun with the link still open. The
        // second, for removals only, comes once the link has closed while the ESC still exists.
        // The size of again lets each happen once.
        if (draining && linkOpen && again.isEmpty())
            when = QStringLiteral("draining");
        else if (removal && esc && !linkOpen && again.size() == 1)
            when = QStringLiteral("settling");
        if (when.isEmpty())
            return;
        QListWidget* list = f.ui()->connectedEscList;
        for (int i = 0; i < list->count(); ++i) {
            // Clicking the same ESC's row makes the panel show it again, as a user picking it
            // would.
            if (list->item(i)->data(Qt::UserRole).toInt() == escId)
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(i)).center());
        }
        again
            << QStringLiteral("%1: %2 %3").arg(when, action->isEnabled() ? "enabled" : "disabled", action->iconText());
        f.press(action, byShortcut);
    });
    user.start();

    // The real press; the one just after it comes before the operation has begun.
    f.press(action, byShortcut);
    // The state shows at once, and refuses a second press made before the operation begins.
    QVERIFY(!action->isEnabled());
    if (!removal)
        QCOMPARE(f.ui()->actionConnect->iconText(), QStringLiteral("Disconnecting..."));
    f.press(action, byShortcut);

    if (removal) {
        QTRY_VERIFY_WITH_TIMEOUT(f.logged("ESC Removed."), 15000);
        // A removal deletes the Dravik and returns the panel to the new-connection state on the
        // same port.
        QVERIFY(esc.isNull());
        QVERIFY(EscManager::instance()->escList().isEmpty());
        QCOMPARE(f.panel->getCurrentEsc(), nullptr);
        QVERIFY(!f.ui()->actionDelete->isEnabled());
        QVERIFY(f.ui()->actionAdd->isChecked());
        QCOMPARE(f.panel->getSelectedPortName(), sim->portName());
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(f.logged("DISCONNECTED: " + name), 15000);
        QTRY_VERIFY(f.ui()->actionConnect->isEnabled());
        QVERIFY(!f.ui()->actionConnect->isChecked());
        QCOMPARE(f.ui()->actionConnect->iconText(), QStringLiteral("Connect"));
        // A disconnect keeps the ESC current, now unconnected, with Connect enabled again.
        QCOMPARE(f.panel->getCurrentEsc(), esc.data());
        QVERIFY(!esc->isConnected());
    }
    // Stopped before the checks, so no further presses are simulated.
    user.stop();

    // Each extra press met a disabled action. A single "ESC Removed." line or none, and a single
    // "Connecting to" line, show nothing was repeated and no new connection was started.
    QStringList expected{removal ? QStringLiteral("draining: disabled Delete")
                                 : QStringLiteral("draining: disabled Disconnecting...")};
    if (removal)
        expected << QStringLiteral("settling: disabled Delete");
    QCOMPARE(again, expected);
    const QStringList l = f.log_();
    QCOMPARE(l.count("ESC Removed."), removal ? 1 : 0);
    QCOMPARE(l.count("Connecting to " + name + "..."), 1);
    QVERIFY2(!l.contains("RE-CONNECTING: " + name), qPrintable(l.join('\n')));
}

KELMO_TEST_GUI_MAIN(TestConnectionWidget)
#include "tst_connectionwidget.moc"
