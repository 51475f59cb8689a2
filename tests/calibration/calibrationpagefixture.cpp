/*
 * Drives the calibration page from tests. A Fixture builds the page against a temporary folder,
 * records the page's starting, start and end signals in signalsSeen, and connects simulated ESCs
 * through the inherited manager, waiting until each one has settled. The command helpers read back
 * what a simulated ESC received and turn each valid page frame into a "cmd:param:param" string, so
 * tests can compare whole sequences. DialogAnswer and FileDialogAnswer poll every 20 ms for the
 * active modal dialog and answer each new one once, so a dialog opened by a button press or an
 * action is answered without another thread. start() and startOutcome() depend on that order: the
 * dialogs are handled during the press, and the signal list then decides the outcome.
 */
#include "calibrationpagefixture.h"

#include "escrig.h"
#include "folderselectorwidget.h"
#include "simframecodec.h"
#include "simulatedesc.h"
#include "statuswidget.h"
#include "textbrowser.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QSpinBox>
#include <QToolButton>
#include <QtTest>

namespace calpage {

namespace {

// True for the command codes the page itself sends; commands() drops every frame with any other
// code.
bool isPageCommand(int cmd)
{
    switch (cmd) {
    case Dravik::BIN_ARM:
    case Dravik::BIN_DISARM:
    case Dravik::BIN_SET_DUTY:
    case Dravik::BIN_SET_PARAM:
    case Dravik::BIN_START:
    case Dravik::BIN_STOP:
    case Dravik::BIN_TELEM_RATE:
    case Dravik::BIN_TELEM_VALUE:
        return true;
    default:
        return false;
    }
}

// Uses eight significant digits in 'g' form, so 18.0f prints "18" and 0 prints "0"; commands() and
// maxCurrentWrite() share it, so their strings compare equal.
QString number(float v)
{
    return QString::number(double(v), 'g', 8);
}

} // namespace

// Fixed organization and application names and the INI format give QSettings a known store, and
// the C locale as default makes locale-aware formatting on the page the same on every machine.
void prepareApplication()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Orvanto"));
    QCoreApplication::setApplicationName(QStringLiteral("Orvanto Kelmo"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QLocale::setDefault(QLocale::c());
}

// Frames are skipped for a bad checksum or a non-page code, and the parameters are read as
// consecutive 4-byte floats. Example: command 8 with 8 parameter bytes holding 3 and 0 gives
// "8:3:0".
QStringList commands(const SimulatedEsc& sim, int from)
{
    QStringList out;
    const QList<SimCommandFrame> frames = sim.receivedFrames();
    // A frame the ESC object sent again after its reply time-out (on a loaded machine) is one command: the same
    // bytes under the same sequence id.
    QSet<QByteArray> seen;
    for (int i = from; i < frames.size(); ++i) {
        const SimCommandFrame& f = frames.at(i);
        if (!f.checksumOk || !isPageCommand(f.cmd))
            continue;
        // `seen` starts empty on each call, so only repeats from `from` on collapse, and only when
        // the raw bytes, sequence id included, are identical.
        if (seen.contains(f.raw))
            continue;
        seen.insert(f.raw);
        QString text = QString::number(f.cmd);
        // The condition at + 4 <= size reads whole floats only: 9 parameter bytes give two values,
        // and the ninth byte is ignored.
        for (int at = 0; at + 4 <= f.params.size(); at += 4)
            text += QLatin1Char(':') + number(SimFrameCodec::floatAt(f.params, at));
        out << text;
    }
    return out;
}

QString lastCommand(const SimulatedEsc& sim, int from)
{
    // Rebuilds the full list on each call, so polling it inside a QTRY_ costs a full pass each
    // time.
    const QStringList cmds = commands(sim, from);
    return cmds.isEmpty() ? QString() : cmds.last();
}

int frameCount(const SimulatedEsc& sim)
{
    // Counts every received frame, filtered or not; take it before an action and pass it as `from`
    // to see only what followed.
    return sim.receivedFrames().size();
}

QString maxCurrentWrite(float value)
{
    // The id comes from parameterId(), so it matches the simulator's numbering; with id 3 and
    // value 0 this gives "8:3:0".
    return QStringLiteral("8:%1:%2").arg(SimulatedEsc::parameterId(QStringLiteral("MAX_CURRENT"))).arg(number(value));
}

QStringList preparationCommands()
{
    // The order is part of the expectation: the MAX_CURRENT write, "12:0", "11", then fifteen slot
    // clears and four slot settings, 3 + 15 + 4 = 22 entries.
    QStringList out{maxCurrentWrite(0), QStringLiteral("12:0"), QStringLiteral("11")};
    for (int slot = 0; slot < 15; ++slot)
        out << QStringLiteral("14:%1:0").arg(slot);
    out << QStringLiteral("14:0:4") << QStringLiteral("14:1:3") << QStringLiteral("14:2:1")
        << QStringLiteral("14:3:10");
    return out;
}

QStringList motion(const QStringList& cmds)
{
    QStringList out;
    for (const QString& c : cmds) {
        // Filters on the leading command number alone, so BIN_SET_PARAM and BIN_TELEM_VALUE
        // entries are dropped whatever their arguments.
        const int cmd = c.section(QLatin1Char(':'), 0, 0).toInt();
        if (cmd == Dravik::BIN_ARM || cmd == Dravik::BIN_DISARM || cmd == Dravik::BIN_SET_DUTY ||
            cmd == Dravik::BIN_START || cmd == Dravik::BIN_STOP || cmd == Dravik::BIN_TELEM_RATE)
            out << c;
    }
    return out;
}

bool writeFile(const QString& path, const QByteArray& body)
{
    QFile f(path);
    // False when the file cannot be opened or fewer bytes are written than the body holds; for
    // QFile, WriteOnly truncates an existing file.
    return f.open(QIODevice::WriteOnly) && f.write(body) == body.size();
}

FileDialogAnswer::FileDialogAnswer(std::function<void(QFileDialog*)> act) : act(std::move(act))
{
    // Polling starts at construction, so the object must exist before the action that opens the
    // dialog. Comparing against `current` makes each dialog handled once, even though the timer
    // keeps firing while it stays open.
    QObject::connect(&timer, &QTimer::timeout, this, [this] {
        auto* fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!fd || fd == current)
            return;
        current = fd;
        ++seen;
        // Title, folder and proposed name are read before act() runs, so they show what the dialog
        // offered and not what the answer typed.
        title = fd->windowTitle();
        directory = fd->directory().absolutePath();
        if (auto* edit = fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            proposedName = edit->text();
        this->act(fd);
    });
    timer.start(20);
}

std::function<void(QFileDialog*)> FileDialogAnswer::pick(const QString& path)
{
    return [path](QFileDialog* fd) {
        if (path.isEmpty()) {
            // Accept and reject are queued, so they run from the dialog's event loop after this
            // callback returns, not inside the timer slot.
            QMetaObject::invokeMethod(fd, &QDialog::reject, Qt::QueuedConnection);
            return;
        }
        // As typed into the name field: selectFile() leaves the field alone while it has the focus and the
        // folder's listing has not come yet.
        if (auto* edit = fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            edit->setText(path);
        QMetaObject::invokeMethod(fd, &QDialog::accept, Qt::QueuedConnection);
    };
}

QStringList fileLines(const QString& path)
{
    QFile f(path);
    // An unreadable file yields the single line "<cannot open path>" instead of an empty list, so
    // a failed comparison shows the reason.
    if (!f.open(QIODevice::ReadOnly))
        return {QStringLiteral("<cannot open %1>").arg(path)};
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    // Only one trailing empty entry goes: "a\nb\n" gives a and b, while "a\n\n" gives a and one
    // empty line.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// ---------------------------------------------------------------------------------------------------------------

DialogAnswer::DialogAnswer(std::function<void(QInputDialog*)> answer) : answer(std::move(answer))
{
    timer.setInterval(20);
    // Same polling scheme as FileDialogAnswer, for QInputDialog.
    QObject::connect(&timer, &QTimer::timeout, this, &DialogAnswer::poll);
    timer.start();
}

void DialogAnswer::poll()
{
    auto* dlg = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
    if (!dlg || dlg == current)
        return;
    current = dlg;
    ++seen;
    // Read before answer() may change the text, so `proposed` keeps the dialog's own suggestion.
    proposed = dlg->textValue();
    label = dlg->labelText();
    answer(dlg);
}

// ---------------------------------------------------------------------------------------------------------------

Fixture::Fixture() : ManagedEscs(Ask::VersionAndParams)
{
    statusHolder = new QWidget;
    // The status widget gets its instance on its own holder before the page exists; statusLog()
    // reads it back through the same instance().
    StatusWidget::instance(statusHolder);
    page = new CalibrationWidget;
    page->resize(983, 708);
    // Points the page's folder selector at the temporary directory, so logs written by runs land
    // in `dir` and go away with it.
    page->findChild<FolderSelectorWidget*>()->setFolderPath(dir.path());
    // `context` is the receiver, so these lambdas, which append to signalsSeen, are disconnected
    // when the fixture's members are destroyed.
    QObject::connect(page, &CalibrationWidget::escCalibrationStarting, &context,
                     [this](int id) { signalsSeen << QStringLiteral("starting:%1").arg(id); });
    QObject::connect(page, &CalibrationWidget::startCalibration, &context,
                     [this] { signalsSeen << QStringLiteral("start"); });
    QObject::connect(page, &CalibrationWidget::endCalibration, &context,
                     [this] { signalsSeen << QStringLiteral("end"); });
}

Fixture::~Fixture()
{
    // The page is deleted while the ESCs and simulators still exist; only then are the ESCs
    // removed and the simulators stopped. The static worker time scale goes back to 1.0 for
    // whichever test runs next.
    unmuteSims();
    delete page;
    removeEscs();
    stopSims();
    delete statusHolder;
    CalibrationWidget::setWorkerTimeScale(1.0);
}

SimulatedEsc& Fixture::addSim(const std::function<void(SimulatedEsc&)>& configure)
{
    return ManagedEscs::addSim([&configure](SimulatedEsc& sim) {
        // Every simulator starts with MAX_CURRENT at 18 before the caller's configure runs, so a
        // test can still override it.
        sim.setParameterValue(QStringLiteral("MAX_CURRENT"), 18.0f);
        if (configure)
            configure(sim);
    });
}

Dravik* Fixture::connect(SimulatedEsc& sim, bool makeActive)
{
    Dravik* esc = openEsc(sim, makeActive);
    // Until nothing is in flight and every parameter of the list has its id: on a loaded machine the handshake
    // may report the ESC ready twice, and the second parameter list, asked for then, empties the values until
    // its lines come.
    const auto settled = [esc] {
        // Settled means the link is ready, the firmware major version is known (not -1), the
        // parameter ids are known, no command is pending, and every valued parameter has an id.
        if (!esc->isCommReady() || esc->getFwVerMaj() == -1 || !esc->areParamIdsKnown() ||
            esc->pendingCommandCount() != 0)
            return false;
        const QMap<QString, int> ids = esc->getParamIds();
        for (const QString& name : esc->getParamValues().keys()) {
            if (ids.value(name, -1) < 0)
                return false;
        }
        return true;
    };
    // Returns null when openEsc() fails or the ESC has not settled within 30 s.
    if (!esc || !QTest::qWaitFor(settled, 30000))
        return nullptr;
    return esc;
}

QAction* Fixture::action(const char* name) const
{
    return page->findChild<QAction*>(QLatin1String(name));
}

QLCDNumber* Fixture::lcd(const char* name) const
{
    return page->findChild<QLCDNumber*>(QLatin1String(name));
}

QString Fixture::paneValue(const QString& name) const
{
    // Matches a whole line with the name regex-escaped and captures the first run of non-space
    // characters; for the line "FF1TERM = 0.5" and the name FF1TERM it gives "0.5", and an empty
    // string when no line matches.
    const QRegularExpression re(QStringLiteral("^%1 = (\\S+)$").arg(QRegularExpression::escape(name)),
                                QRegularExpression::MultilineOption);
    return re.match(pane()).captured(1);
}

bool Fixture::useExistingLog(const QString& path)
{
    // Constructed before the trigger, so it is already polling when the action opens the dialog;
    // true only when exactly one file dialog opened, and it had the log's title.
    FileDialogAnswer answer(FileDialogAnswer::pick(path));
    action("actionCalculateFromFile")->trigger();
    return answer.seen == 1 && answer.title == QLatin1String("Select Calibration Log File");
}

bool Fixture::analyse(const QString& path)
{
    // The end of the analysis is recognised by the from-file action becoming enabled again, within
    // 60 s.
    return useExistingLog(path) &&
           QTest::qWaitFor([this] { return action("actionCalculateFromFile")->isEnabled(); }, 60000);
}

bool Fixture::analyseNew(const QString& name, const QByteArray& body)
{
    const QString path = folder() + QLatin1Char('/') + name;
    // False without analysing when the log cannot be written.
    return writeFile(path, body) && analyse(path);
}

QString Fixture::pane() const
{
    return page->findChild<QPlainTextEdit*>(QStringLiteral("calOutput"))->toPlainText();
}

QString Fixture::statusLog() const
{
    StatusWidget* log = StatusWidget::instance();
    return log ? log->textBrowser()->toPlainText() : QString();
}

int Fixture::paneCount(const QString& line) const
{
    // Counts whole lines equal to `line`; a line that only contains it does not count.
    return pane().split(QLatin1Char('\n')).count(line);
}

void Fixture::pressStart()
{
    QTest::mouseClick(find<QToolButton>("btn_start"), Qt::LeftButton);
}

bool Fixture::start(const QString& prefix)
{
    DialogAnswer answer([prefix](QInputDialog* dlg) {
        if (!prefix.isEmpty())
            dlg->setTextValue(prefix);
        QMetaObject::invokeMethod(dlg, &QDialog::accept, Qt::QueuedConnection);
    });
    // Taken before the press, so startOutcome() looks only at the signals this start caused.
    const int seenBefore = signalsSeen.size();
    pressStart();
    // Stays empty when no input dialog opened during the press.
    lastProposed = answer.proposed;
    return startOutcome(seenBefore);
}

bool Fixture::startOutcome(int seenBefore, int timeoutMs) const
{
    // The dialogs are answered within the press; the preparation follows it, between "starting" and either the
    // worker's "start" or the "end" of a start given up.
    const QStringList seen = signalsSeen.mid(seenBefore);
    // Returns false at once, without waiting, when "starting:" did not come during the press;
    // after it, the next signal decides. Example: with seenBefore 2 and signals [x, y, starting:1,
    // end], the result is false.
    if (seen.isEmpty() || !seen.first().startsWith(QLatin1String("starting:")))
        return false;
    return QTest::qWaitFor([this, seenBefore] { return signalsSeen.size() > seenBefore + 1; }, timeoutMs) &&
           signalsSeen.at(seenBefore + 1) == QLatin1String("start");
}

bool Fixture::isRunning() const
{
    // The amps gauge being enabled is what marks a running worker.
    return lcd("lcd_amps")->isEnabled();
}

bool Fixture::waitIdle(int timeoutMs) const
{
    QAction* a = action("actionCalibration");
    QAction* fromFile = action("actionCalculateFromFile");
    // The ESC's answers to the stop and to the MAX_CURRENT restore may come after the run; the page is idle once
    // it has said what they were.
    const CalibrationWidget* p = page;
    return QTest::qWaitFor(
        [a, fromFile, p] {
            // Needs three things at once: the calibration action unchecked, the from-file action
            // enabled, and no child object named commandConfirmation left on the page.
            return !a->isChecked() && fromFile->isEnabled() &&
                   p->findChildren<QObject*>(QStringLiteral("commandConfirmation")).isEmpty();
        },
        timeoutMs);
}

bool Fixture::waitRunning(int timeoutMs) const
{
    return QTest::qWaitFor([this] { return isRunning(); }, timeoutMs);
}

QStringList Fixture::csvFiles() const
{
    // Names only, sorted by name, so tests can compare the list directly.
    return QDir(dir.path()).entryList({QStringLiteral("*.csv")}, QDir::Files, QDir::Name);
}

void setOptions(Fixture& b, int type, double maxCurrent, int minDuty, int rate)
{
    // `type` is a combo index; the spin boxes clamp values outside their ranges.
    b.find<QComboBox>("calType")->setCurrentIndex(type);
    b.find<QDoubleSpinBox>("maxCurrent")->setValue(maxCurrent);
    b.find<QSpinBox>("minDuty")->setValue(minDuty);
    b.find<QSpinBox>("telemRate")->setValue(rate);
}

} // namespace calpage
