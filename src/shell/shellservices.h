#ifndef SHELLSERVICES_H
#define SHELLSERVICES_H

#include <QString>

#include <functional>

// What the application shell offers to the pages, which must not link it: the main window installs the
// providers when it is built and removes them when it goes.
namespace ShellServices {

using PortNameProvider = std::function<QString()>;

// An empty provider removes the one set before.
void setSelectedPortNameProvider(PortNameProvider provider);

// The serial port selected in the connection panel; empty when none is valid or no main window exists.
QString selectedPortName();

} // namespace ShellServices

#endif // SHELLSERVICES_H
