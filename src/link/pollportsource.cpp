/*
 * Watches the tty class folder by listing its entry names, sorted, on each timer tick and emitting
 * changed() when the list differs from the one kept. start() takes the first listing as the
 * baseline, so starting is not reported as a change.
 */
#include "pollportsource.h"

#include <QFile>

#include <dirent.h>

PollPortSource::PollPortSource(QObject* parent, const QString& classDir, int intervalMs)
    : PortChangeSource(parent), classDir(classDir), intervalMs(intervalMs)
{
    connect(&timer, &QTimer::timeout, this, &PollPortSource::poll);
}

void PollPortSource::start()
{
    listNames(lastNames);
    timer.start(intervalMs);
}

bool PollPortSource::listNames(QStringList& names) const
{
    names.clear();
    // readdir rather than QDir: no stat per entry, and a device folder holds dozens of entries.
    DIR* dir = ::opendir(QFile::encodeName(classDir).constData());
    if (!dir)
        return false;
    while (const dirent* e = ::readdir(dir)) {
        if (qstrcmp(e->d_name, ".") != 0 && qstrcmp(e->d_name, "..") != 0)
            names.append(QFile::decodeName(e->d_name));
    }
    ::closedir(dir);
    // Sorting makes the comparison independent of the order readdir returns entries in.
    names.sort();
    return true;
}

void PollPortSource::poll()
{
    QStringList names;
    const bool listed = listNames(names);
    if (listed && names == lastNames)
        return;
    lastNames = names;
    emit changed();
}
