#include "Managers/IApplicationBuilder.h"

#include <QMainWindow>

IApplicationBuilder::IApplicationBuilder(QObject* parent) : QObject(parent) {}

IApplicationBuilder::~IApplicationBuilder() = default;

void IApplicationBuilder::setup(QMainWindow*)
{
    // The feature managers join here as their panels are built.
}
