#include "Core/ApplicationMain.h"

int main(int argc, char** argv) { return DalvQt::runApplication(argc, argv); }
