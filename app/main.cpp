// The program's entry point; everything it starts lives in the program layer.
#include "SendaroMain.h"

int main(int argc, char* argv[]) {
    return runSendaro(argc, argv);
}
