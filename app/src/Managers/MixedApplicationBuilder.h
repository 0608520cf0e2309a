#pragma once

#include "Managers/IApplicationBuilder.h"

// A composition root over the real clip cache and a fake SDK adapter: real clip files, no image SDK.
// Makes no about-to-quit connection and registers no log listener.
class MixedApplicationBuilder : public IApplicationBuilder {
    Q_OBJECT
public:
    explicit MixedApplicationBuilder(QObject* parent = nullptr);

    void build() override;
};
