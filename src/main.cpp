#include "startup.h"

// Starts the program through runKelmo with the command-line arguments.
int main(int argc, char* argv[])
{
    return runKelmo(argc, argv);
}
