#include "Core/ApplicationMain.h"

int main(int argc, char** argv) { DalvQt::endProcess(DalvQt::runApplication(argc, argv)); }
