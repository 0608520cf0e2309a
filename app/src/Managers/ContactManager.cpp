#include "Managers/ContactManager.h"

ContactManager::ContactManager(QObject* parent) : QObject(parent) {}

ContactManager::~ContactManager() = default;

void ContactManager::init(QMainWindow*) {}

void ContactManager::onOpenContactSupport() {}
