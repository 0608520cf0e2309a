#include "Managers/RecoveryManager.h"

RecoveryManager::RecoveryManager(RenderEngine* engine, QObject* parent) : QObject(parent), mEngine(engine) {}

RecoveryManager::~RecoveryManager() = default;

void RecoveryManager::init(QMainWindow*) {}

void RecoveryManager::onClipToRecoverRequested(QString, QString) {}
