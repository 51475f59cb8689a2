// Telemetry page benchmark: the page with its grapher and a CSV log against a simulated ESC over a
// pseudo-terminal, through the ESC manager as the program runs it, at the telemetry page's highest rate
// (1000 rows a second asked), once with the ESC paced at 230400 baud (a 15-value row in a frame of its own is
// 67 bytes on the wire, so the line carries about 344 rows a second) and once unpaced.
//
//   kelmo_bench_telemetry [--count-seconds N] [--minutes M] [--span S] [--skip-count]
//                         [--paced-only | --unpaced-only]
//
// Each mode has two runs. The count run (N seconds, default 60) gives the grapher a time span that holds every
// sample, so the curve's size is the number of rows graphed; at its end the ESC stops sending, the rows in
// transit arrive, and rows sent, graphed and logged are compared. The long run (M minutes, default 10) keeps
// the default 30 s time span (or S seconds) and reports the GUI thread's busy share (its CPU time over the wall time)
// minute by minute and the resident memory. The page is shown with every curve ticked, so the charts draw as a user
// would see them. Prints its figures; asserts nothing.
#include "datagrapherwidget.h"
#include "dravik.h"
#include "dravikseriallink.h"
#include "draviktypes.h"
#include "escmanager.h"
#include "folderselectorwidget.h"
#include "linechartplot.h"
#include "simulatedesc.h"
#include "telemetrywidget.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QInputDialog>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <qwt_plot_curve.h>
#include <qwt_text.h>

#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>

namespace {

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double rssMiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

bool runUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer probe;
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout, &loop, [&] {
        if (done() || clock.elapsed() > timeoutMs)
            loop.quit();
    });
    probe.start();
    if (!done())
        loop.exec();
    return done();
}

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

qint64 lineCount(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    qint64 n = 0;
    while (!f.atEnd()) {
        const QByteArray chunk = f.read(1 << 20);
        n += chunk.count('\n');
    }
    return n;
}

struct Figures {
    qint64 sent = 0;
    qint64 accepted = 0;
    qint64 graphed = -1;
    qint64 logged = 0;
    double guiShare = 0;
    double rss = 0;
};

class Rig
{
public:
    Rig(TelemetryWidget* page, const QString& folder) : page(page), folder(folder) {}

    QAction* action(const char* name) const { return page->findChild<QAction*>(QLatin1String(name)); }
    DataGrapherWidget* grapher() const { return page->findChild<DataGrapherWidget*>(); }

    Dravik* connect(SimulatedEsc& sim)
    {
        EscManager* mgr = EscManager::instance();
        auto* link = new DravikSerialLink;
        link->setPortName(sim.portName());
        if (!mgr->connectEscLink(link, 0))
            return nullptr;
        Dravik* esc = mgr->escList().last();
        mgr->setActiveEsc(esc);
        if (!runUntil([esc] { return esc->isCommReady(); }, 20000))
            return nullptr;
        return esc;
    }

    bool startLog(const QString& prefix)
    {
        // The prefix dialog is modal; answer it from a timer as it opens.
        QTimer answer;
        answer.setInterval(20);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            if (auto* dlg = qobject_cast<QInputDialog*>(QApplication::activeModalWidget())) {
                answer.stop();
                dlg->setTextValue(prefix);
                QMetaObject::invokeMethod(dlg, &QDialog::accept, Qt::QueuedConnection);
            }
        });
        answer.start();
        action("actionLogging")->trigger();
        QAction* log = action("actionLogging");
        return runUntil([log] { return log->isChecked(); }, 10000);
    }

    bool stopLog()
    {
        QAction* log = action("actionLogging");
        log->trigger();
        return runUntil([log] { return !log->isChecked(); }, 20000);
    }

    void telemetryOn(int rate)
    {
        page->findChild<QSpinBox*>(QStringLiteral("telemFreq"))->setValue(rate);
        action("actionTelemetry")->trigger();
        // Every curve ticked, as a user watching all values would.
        runFor(500);
        grapher()->findChild<QCheckBox*>(QStringLiteral("checkBox_selectAll"))->setChecked(true);
    }

    qint64 curveSize(int escId, const QString& value) const
    {
        const int ds = grapher()->dataSetId(QStringLiteral("esc_%1").arg(escId));
        const QString key = value + QString::number(ds);
        for (LinechartPlot* plot : grapher()->findChildren<LinechartPlot*>()) {
            if (plot->getPlotId() != ds)
                continue;
            for (QwtPlotCurve* c : plot->getCurves()) {
                if (c->title().text() == key)
                    return qint64(c->dataSize());
            }
        }
        return -1;
    }

    TelemetryWidget* page;
    QString folder;
};

// One run: log first, then telemetry, for `seconds`; then the ESC stops sending and everything in transit is
// taken in before the log stops.
Figures run(Rig& rig, int baud, int seconds, bool countRun, int span, const QString& prefix)
{
    Figures fig;
    SimulatedEsc sim;
    sim.setLineBaudRate(baud);
    if (!sim.start()) {
        std::printf("  no pseudo-terminal\n");
        return fig;
    }
    rig.grapher()->findChild<QSpinBox*>(QStringLiteral("spinBox_timeSpan"))->setValue(countRun ? 1200 : span);
    Dravik* esc = rig.connect(sim);
    if (!esc) {
        std::printf("  ESC not ready\n");
        return fig;
    }
    qint64 accepted = 0;
    QObject counter;
    QObject::connect(rig.page, &TelemetryWidget::logDataReady, &counter, [&accepted] { ++accepted; });

    if (!rig.startLog(prefix)) {
        std::printf("  log did not start\n");
        return fig;
    }
    const double rss0 = rssMiB();
    rig.telemetryOn(1000);

    QElapsedTimer wall;
    wall.start();
    double cpu0 = threadCpuMs();
    const double cpuStart = cpu0;
    qint64 lastSent = 0;
    qint64 lastAccepted = 0;
    const int slices = countRun ? 1 : seconds / 60;
    const int sliceMs = countRun ? seconds * 1000 : 60000;
    for (int s = 0; s < slices; ++s) {
        const qint64 t0 = wall.elapsed();
        runFor(sliceMs);
        const double cpu = threadCpuMs();
        const qint64 dt = wall.elapsed() - t0;
        const qint64 sent = sim.telemetryRowsSent();
        if (!countRun) {
            std::printf("  minute %2d: %6.0f rows/s sent, %6.0f rows/s taken in, GUI thread %4.1f %%, RSS %6.1f MiB\n",
                        s + 1, (sent - lastSent) * 1000.0 / dt, (accepted - lastAccepted) * 1000.0 / dt,
                        100.0 * (cpu - cpu0) / dt, rssMiB());
            std::fflush(stdout);
        }
        cpu0 = cpu;
        lastSent = sent;
        lastAccepted = accepted;
    }
    const qint64 runMs = wall.elapsed();
    const qint64 sentRunning = sim.telemetryRowsSent();
    fig.guiShare = 100.0 * (threadCpuMs() - cpuStart) / runMs;
    fig.rss = rssMiB();

    sim.setTelemetryPaused(true);
    runUntil([&] { return accepted == sim.telemetryRowsSent(); }, 20000);
    runFor(500);
    fig.sent = sim.telemetryRowsSent();
    fig.accepted = accepted;
    if (countRun)
        fig.graphed = rig.curveSize(esc->getId(), QStringLiteral("RPM"));
    rig.stopLog();
    fig.logged = lineCount(rig.folder + QLatin1Char('/') + prefix + QStringLiteral(".csv")) - 1;
    std::printf("  rows per second sent %.0f (RSS %.1f MiB at the start of telemetry)\n", sentRunning * 1000.0 / runMs,
                rss0);

    rig.action("actionTelemetry")->trigger();
    EscManager::instance()->removeEsc(esc);
    sim.stop();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return fig;
}

} // namespace

int main(int argc, char* argv[])
{
    // Settings and logs in a folder of their own, never the user's.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    QApplication app(argc, argv);
    registerDravikTypes();
    QCoreApplication::setOrganizationName(QStringLiteral("Orvanto"));
    QCoreApplication::setApplicationName(QStringLiteral("Orvanto Kelmo Bench"));
    QSettings::setDefaultFormat(QSettings::IniFormat);

    int countSeconds = 60;
    int minutes = 10;
    int span = 30;
    bool count = true;
    bool paced = true, unpaced = true;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--count-seconds") && i + 1 < args.size())
            countSeconds = args.at(++i).toInt();
        else if (args.at(i) == QLatin1String("--minutes") && i + 1 < args.size())
            minutes = args.at(++i).toInt();
        else if (args.at(i) == QLatin1String("--span") && i + 1 < args.size())
            span = args.at(++i).toInt();
        else if (args.at(i) == QLatin1String("--skip-count"))
            count = false;
        else if (args.at(i) == QLatin1String("--paced-only"))
            unpaced = false;
        else if (args.at(i) == QLatin1String("--unpaced-only"))
            paced = false;
    }

    QTemporaryDir logs;
    auto* page = new TelemetryWidget;
    page->resize(1400, 850);
    page->show();
    page->findChild<FolderSelectorWidget*>()->setFolderPath(logs.path());
    Rig rig(page, logs.path());

    std::printf("Telemetry page, grapher and CSV log at 1000 rows a second asked; RSS before %.1f MiB\n", rssMiB());
    int n = 0;
    for (int baud : {230400, 0}) {
        if ((baud && !paced) || (!baud && !unpaced))
            continue;
        const char* mode = baud ? "paced at 230400 baud" : "unpaced";
        ++n;
        if (count) {
            std::printf("\n%s, count run of %d s (time span 1200 s):\n", mode, countSeconds);
            std::fflush(stdout);
            const Figures c = run(rig, baud, countSeconds, true, span, QStringLiteral("count%1").arg(n));
            std::printf("  sent %lld, taken in %lld, graphed %lld, logged %lld; GUI thread %.1f %%\n", c.sent,
                        c.accepted, c.graphed, c.logged, c.guiShare);
        }
        if (minutes <= 0)
            continue;
        std::printf("\n%s, long run of %d min (time span %d s):\n", mode, minutes, span);
        std::fflush(stdout);
        const Figures l = run(rig, baud, minutes * 60, false, span, QStringLiteral("long%1").arg(n));
        std::printf("  sent %lld, taken in %lld, logged %lld; GUI thread %.1f %% overall; RSS after %d min %.1f MiB\n",
                    l.sent, l.accepted, l.logged, l.guiShare, minutes, l.rss);
        std::fflush(stdout);
    }
    delete page;
    return 0;
}
