#include "demostartup.h"

// The program with two simulated ESCs attached as serial ports, for trying it without hardware.
int main(int argc, char* argv[])
{
    return runDemo(argc, argv);
}
