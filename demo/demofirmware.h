#ifndef DEMOFIRMWARE_H
#define DEMOFIRMWARE_H

#include <QTemporaryDir>

#include <memory>

// A small firmware image to try a whole update on the simulated ESC of hardware version 2 with. The update page
// offers it while no firmware file of the user's own is chosen. It lies in a fresh folder that only this user can
// enter; the folder and the image last as long as the returned object. Null when the image could not be written.
std::unique_ptr<QTemporaryDir> offerDemoFirmware();

#endif // DEMOFIRMWARE_H
