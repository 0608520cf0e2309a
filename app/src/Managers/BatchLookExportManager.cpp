#include "Managers/BatchLookExportManager.h"

BatchLookExportManager::BatchLookExportManager(QObject* parent) : QObject(parent) {}

BatchLookExportManager::~BatchLookExportManager() = default;

void BatchLookExportManager::init(QMainWindow*) {}
