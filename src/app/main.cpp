/*
 * Hands the arguments to run(), which ends the process itself.
 */
#include "app/run.h"

int main(int argc, char** argv)
{
    mervalo::app::run(argc, argv);
}
