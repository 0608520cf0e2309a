#pragma once

#include "Managers/IApplicationBuilder.h"

// A composition root over a fake clip cache and a fake SDK adapter: no image SDK, no clip files. Makes no
// about-to-quit connection and registers no log listener.
class FakeApplicationBuilder : public IApplicationBuilder {
    Q_OBJECT
public:
    explicit FakeApplicationBuilder(QObject* parent = nullptr);

    void build() override;
};
