/*
 * Records the telemetry page's status lines and counts the link's abandoned frames through a
 * chained Qt message handler, and lets tests drive the page as a user would. prepareApplication
 * must run before the page logs anything, because that is when the handler goes in; the handler
 * fills a mutex-guarded list that the query helpers copy and search. pageCommands reads the
 * simulated ESC's received frames, keeps only the commands the page sends, and writes each as
 * text. PrefixAnswer polls for the modal prefix dialog and answers it once. Fixture owns a
 * TelemetryWidget, finds its controls by object name, triggers its actions and waits until each
 * action's checked state changes and the active ESC has no pending commands.
 */
#include "telemetryfixture.h"

#include "datagrapherwidget.h"
#include "escmanager.h"
#include "escrig.h"
#include "folderselectorwidget.h"
#include "linechartplot.h"
#include "simframecodec.h"
#include "simulatedesc.h"

#include <QAction>
#include <QApplication>
#include <QInputDialog>
#include <QLoggingCategory>
#include <QMutex>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QToolButton>
#include <QtTest>
#include <qwt_plot_curve.h>
#include <qwt_text.h>

namespace telemetryfixture {

namespace {

// Guards logLines, since the handler can be called from any thread that logs.
QMutex logMutex;
QList<LogLine> logLines;
QtMessageHandler previousHandler = nullptr;
QAtomicInt abandoned;

void recordMessage(QtMsgType type, const QMessageLogContext& ctx, const QString& msg)
{
    // Page messages are consumed here and never forwarded. Only text of the form "[level] text" is
    // kept: "[warn] Link lost" gives level "warn" and text "Link lost", while text without
    // brackets is dropped.
    if (ctx.category && qstrcmp(ctx.category, "kelmo.telemetry.page") == 0) {
        // With DotMatchesEverything, a multi-line message is captured whole into the text.
        static const QRegularExpression rx(QStringLiteral("^\\[(\\w*)\\] (.*)$"),
                                           QRegularExpression::DotMatchesEverythingOption);
        const QRegularExpressionMatch m = rx.match(msg);
        if (m.hasMatch()) {
            QMutexLocker lock(&logMutex);
            logLines.append({m.captured(1), m.captured(2)});
        }
        return;
    }
    // Abandoned frames are counted and still passed on to the previous handler.
    if (ctx.category && qstrcmp(ctx.category, "kelmo.link") == 0 && msg.startsWith(QLatin1String("frame abandoned")))
        abandoned.fetchAndAddOrdered(1);
    if (previousHandler)
        previousHandler(type, ctx, msg);
}

// The commands the page sends; handshakes, mode switches and parameter look-ups are left out.
bool isPageCommand(int cmd)
{
    switch (cmd) {
    case 1:
    case 4:
    case 5:
    case 7:
    case 9:
    case 11:
    case 12:
    case 14:
        return true;
    default:
        return false;
    }
}

} // namespace

void prepareApplication()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Orvanto"));
    QCoreApplication::setApplicationName(QStringLiteral("Orvanto Kelmo"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QLocale::setDefault(QLocale::c());
    // Turns on the page category's debug output so the handler sees those lines too. These rules
    // replace any filter rules set earlier.
    QLoggingCategory::setFilterRules(QStringLiteral("kelmo.telemetry.page.debug=true"));
    // The old handler is kept so that messages from other categories still reach it.
    previousHandler = qInstallMessageHandler(recordMessage);
}

QList<LogLine> lines()
{
    QMutexLocker lock(&logMutex);
    // Returns a copy, so callers can loop over it without holding the lock.
    return logLines;
}

void clearLog()
{
    QMutexLocker lock(&logMutex);
    logLines.clear();
}

int abandonedFrames()
{
    return abandoned.loadAcquire();
}

int lineCount(const QString& text)
{
    int n = 0;
    for (const LogLine& l : lines())
        n += l.text == text ? 1 : 0;
    return n;
}

int linesStartingWith(const QString& prefix)
{
    int n = 0;
    for (const LogLine& l : lines())
        n += l.text.startsWith(prefix) ? 1 : 0;
    return n;
}

QStringList linesAt(const QString& level)
{
    QStringList out;
    for (const LogLine& l : lines()) {
        if (l.level == level)
            out << l.text;
    }
    return out;
}

QStringList pageCommands(const SimulatedEsc& sim, int from)
{
    QStringList out;
    const QList<SimCommandFrame> frames = sim.receivedFrames();
    for (int i = from; i < frames.size(); ++i) {
        const SimCommandFrame& f = frames.at(i);
        // Frames with a bad checksum are skipped, so this list can be shorter than frameCount.
        if (!f.checksumOk || !isPageCommand(f.cmd))
            continue;
        QString text = QString::number(f.cmd);
        // Each 4-byte group is read as a float and any remainder shorter than 4 bytes is ignored.
        // Command 14 with the eight bytes of 0 and 1 gives "14:0:1"; 'g' with 8 digits prints 0.5
        // as "0.5".
        for (int at = 0; at + 4 <= f.params.size(); at += 4)
            text += QLatin1Char(':') + QString::number(double(SimFrameCodec::floatAt(f.params, at)), 'g', 8);
        out << text;
    }
    return out;
}

int frameCount(const SimulatedEsc& sim)
{
    return sim.receivedFrames().size();
}

QStringList telemetryOnCommands(int rate)
{
    QStringList out;
    // Slots 0 to 14 are each paired with slot + 1, from "14:0:1" to "14:14:15", and a rate of 10
    // then adds "12:10".
    for (int slot = 0; slot < 15; ++slot)
        out << QStringLiteral("14:%1:%2").arg(slot).arg(slot + 1);
    out << QStringLiteral("12:%1").arg(rate);
    return out;
}

// ---------------------------------------------------------------------------------------------------------------

PrefixAnswer::PrefixAnswer(std::function<void(QInputDialog*)> answer) : answer(std::move(answer))
{
    // The timer runs inside the dialog's own event loop, so the object must exist before the
    // action that opens the dialog is triggered.
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, this, &PrefixAnswer::poll);
    timer.start();
}

void PrefixAnswer::poll()
{
    auto* dlg = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
    // The seen flag means the callback runs only once, even while a dialog with a queued accept is
    // still the active modal widget.
    if (!dlg || seen)
        return;
    seen = true;
    proposed = dlg->textValue();
    answer(dlg);
}

// ---------------------------------------------------------------------------------------------------------------

Fixture::Fixture()
{
    page = new TelemetryWidget;
    page->resize(1130, 592);
}

Fixture::~Fixture()
{
    // Silent ESCs would make every disconnect wait out its time-outs.
    unmuteSims();
    // The ESCs are removed while the page they report to still exists; the page is deleted last.
    removeEscs();
    delete page;
}

Dravik* Fixture::connect(SimulatedEsc& sim, bool makeActive, bool askVersion)
{
    setAskVersion(askVersion);
    Dravik* esc = openEsc(sim, makeActive);
    // Each wait lasts up to 20 s; a timeout returns nullptr without closing the ESC.
    if (!esc || !QTest::qWaitFor([esc] { return esc->isCommReady(); }, 20000))
        return nullptr;
    if (askVersion && !QTest::qWaitFor([esc] { return esc->getFwVerMaj() != -1; }, 20000))
        return nullptr;
    return esc;
}

void Fixture::select(Dravik* esc)
{
    EscManager::instance()->setActiveEsc(esc);
}

QAction* Fixture::action(const char* name) const
{
    return page->findChild<QAction*>(QLatin1String(name));
}

QToolButton* Fixture::button(const char* name) const
{
    return page->findChild<QToolButton*>(QLatin1String(name));
}

QSpinBox* Fixture::spin(const char* name) const
{
    return page->findChild<QSpinBox*>(QLatin1String(name));
}

QRadioButton* Fixture::radio(const char* name) const
{
    return page->findChild<QRadioButton*>(QLatin1String(name));
}

DataGrapherWidget* Fixture::grapher() const
{
    return page->findChild<DataGrapherWidget*>();
}

FolderSelectorWidget* Fixture::folderSelector() const
{
    return page->findChild<FolderSelectorWidget*>();
}

QwtPlotCurve* Fixture::curve(int escId, const QString& valueName) const
{
    // An ESC's data set is named "esc_<id>", and its curves are titled with the value name
    // followed by the data set's number, e.g. "Amps" in data set 0 is "Amps0".
    const int ds = grapher()->dataSetId(QStringLiteral("esc_%1").arg(escId));
    const QString key = valueName + QString::number(ds);
    for (LinechartPlot* plot : grapher()->findChildren<LinechartPlot*>()) {
        if (plot->getPlotId() != ds)
            continue;
        for (QwtPlotCurve* c : plot->getCurves()) {
            if (c->title().text() == key)
                return c;
        }
    }
    return nullptr;
}

namespace {

// Until the active ESC has its answer to every command queued: a set-point follows the start's acknowledgement.
bool settled()
{
    return QTest::qWaitFor(
        [] {
            const Dravik* esc = EscManager::instance()->getActiveEsc();
            // With no active ESC there is nothing left to wait for, so this counts as settled.
            return !esc || esc->pendingCommandCount() == 0;
        },
        10000);
}

} // namespace

bool Fixture::telemetryOn(int rate)
{
    // The rate is set before the trigger so the page reads it when telemetry starts; the checked
    // state is read straight away, with no wait.
    spin("telemFreq")->setValue(rate);
    QAction* a = action("actionTelemetry");
    a->trigger();
    return a->isChecked();
}

bool Fixture::telemetryOff()
{
    QAction* a = action("actionTelemetry");
    a->trigger();
    return !a->isChecked();
}

bool Fixture::arm()
{
    QAction* a = action("actionArm");
    a->trigger();
    return QTest::qWaitFor([a] { return a->isChecked(); }, 10000) && settled();
}

bool Fixture::runAtDuty(int duty)
{
    // The mode is chosen before the value and the trigger, because the run uses whichever mode is
    // checked.
    radio("radio_runDuty")->setChecked(true);
    spin("runDuty")->setValue(duty);
    QAction* a = action("actionRun");
    a->trigger();
    return QTest::qWaitFor([a] { return a->isChecked(); }, 10000) && settled();
}

bool Fixture::runAtRpm(int rpm)
{
    radio("radio_runRpm")->setChecked(true);
    spin("runRpm")->setValue(rpm);
    QAction* a = action("actionRun");
    a->trigger();
    return QTest::qWaitFor([a] { return a->isChecked(); }, 10000) && settled();
}

bool Fixture::stop()
{
    QAction* a = action("actionRun");
    a->trigger();
    return QTest::qWaitFor([a] { return !a->isChecked(); }, 10000) && settled();
}

bool Fixture::startLog(const QString& prefix, QString* proposed)
{
    // The answer lives on the stack for the whole trigger call, whose modal dialog runs its timer.
    // Accepting through the queue lets the dialog close after poll has returned.
    PrefixAnswer answer([prefix](QInputDialog* dlg) {
        if (!prefix.isEmpty())
            dlg->setTextValue(prefix);
        QMetaObject::invokeMethod(dlg, &QDialog::accept, Qt::QueuedConnection);
    });
    QAction* a = action("actionLogging");
    a->trigger();
    // This is read after the dialog has closed; it stays empty if no dialog opened.
    if (proposed)
        *proposed = answer.proposed;
    return QTest::qWaitFor([a] { return a->isChecked(); }, 10000) && settled();
}

bool Fixture::stopLog()
{
    QAction* a = action("actionLogging");
    a->trigger();
    // Unlike startLog, this does not wait for pending commands to clear.
    return QTest::qWaitFor([a] { return !a->isChecked(); }, 10000);
}

} // namespace telemetryfixture
