#include "shellservices.h"

namespace {

// GUI thread only, as the window and the pages that use it.
ShellServices::PortNameProvider& portNameProvider()
{
    static ShellServices::PortNameProvider provider;
    return provider;
}

} // namespace

void ShellServices::setSelectedPortNameProvider(PortNameProvider provider)
{
    portNameProvider() = std::move(provider);
}

QString ShellServices::selectedPortName()
{
    const PortNameProvider& provider = portNameProvider();
    return provider ? provider() : QString();
}
