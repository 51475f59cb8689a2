#ifndef STARTUP_H
#define STARTUP_H

#include <QChar>
#include <QString>
#include <QtGlobal>

#include <functional>

class QMessageLogContext;

// Process start-up shared by the program and the demo: the debug log, the application's identity and the main
// window's event loop.

// The letter that marks a message type in the debug log (I, W, E, X; N for the info messages we never emit).
QChar logTypeLetter(QtMsgType type);

// One debug log entry as written to standard error, without the trailing newline.
QString formatLogMessage(QtMsgType type, const QMessageLogContext& context, const QString& msg, int msecsSinceMidnight);

// Writes every message to standard error as UTF-8; a fatal message aborts the process once it is written.
void logMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& msg);

// Names, version, default settings format and queued types; needs the application object.
void setUpApplication();

// Runs the whole program: message handler, application object, identity, main window, event loop.
// `beforeMainWindow` runs once the application is set up and before the main window is built (the demo
// attaches its simulated ESCs there).
int runKelmo(int& argc, char** argv, const std::function<void()>& beforeMainWindow = {});

#endif // STARTUP_H
