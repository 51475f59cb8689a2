#include "startup.h"

#include "draviktypes.h"
#include "kelmoapplication.h"
#include "mainwindow.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QSettings>
#include <QTime>

#include <cstdio>
#include <cstdlib>

QChar logTypeLetter(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return QLatin1Char('I');
    case QtWarningMsg:
        return QLatin1Char('W');
    case QtCriticalMsg:
        return QLatin1Char('E');
    case QtFatalMsg:
        return QLatin1Char('X');
    case QtInfoMsg:
        return QLatin1Char('N');
    }
    return QLatin1Char('?');
}

QString formatLogMessage(QtMsgType type, const QMessageLogContext& context, const QString& msg, int msecsSinceMidnight)
{
    const QString file = context.file ? QString::fromLocal8Bit(context.file) : QString();
    const QString function = context.function ? QString::fromLocal8Bit(context.function) : QString();
    // Filled one marker after the other on purpose: a "%5" inside a file or function name takes the later value.
    return QStringLiteral("[%1] %2:%3 %4 @%5\n\t%6")
        .arg(logTypeLetter(type))
        .arg(file)
        .arg(context.line)
        .arg(function)
        .arg(msecsSinceMidnight)
        .arg(msg);
}

void logMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& msg)
{
    // Called from every thread; it keeps no state and takes no lock, so lines of two threads may interleave.
    const QTime now = QTime::currentTime();
    const int ms = now.isValid() ? now.msecsSinceStartOfDay() : 0;
    const QByteArray text = formatLogMessage(type, context, msg, ms).toUtf8();
    std::fprintf(stderr, "%s\n", text.constData());
    std::fflush(stderr);
    if (type == QtFatalMsg)
        std::abort();
}

void setUpApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("Orvanto Kelmo"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    QCoreApplication::setOrganizationName(QStringLiteral("Orvanto"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("orvanto.example"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    registerDravikTypes();
}

int runKelmo(int& argc, char** argv, const std::function<void()>& beforeMainWindow)
{
    // First of all, so the toolkit's own start-up messages take our format too.
    qInstallMessageHandler(logMessageHandler);
    KelmoApplication app(argc, argv);
    setUpApplication();
    if (beforeMainWindow)
        beforeMainWindow();
    MainWindow* window = MainWindow::instance();
    int result = 0;
    {
        // The last window's close quits by a posted event that every nested event loop deletes as it starts (a
        // guarded wait starts one per slice, a message box one of its own), which would leave the program running
        // with no window. The window's deletion quits as well: a queued call outlives nested loops and is
        // delivered after the window's teardown. It is tied to this scope, so a deletion after the loop has ended
        // quits nothing.
        QObject quitOnDeletion;
        QObject::connect(window, &QObject::destroyed, &quitOnDeletion, &QCoreApplication::quit, Qt::QueuedConnection);
        window->show();
        result = app.exec();
    }
    // The window deletes itself on close; make sure that, and what it hands on for deletion, is done while the
    // application object still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return result;
}
