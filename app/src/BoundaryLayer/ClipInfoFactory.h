#pragma once

#include <QObject>
#include <QString>

#include <string>

class IClipInfo;

namespace DalvQt {

class IClipCache;

// Describes an opened clip for the user interface from what the clip cache knows of it. The clip cache
// is not owned and must outlive the factory. GUI thread.
class ClipInfoFactory : public QObject {
    Q_OBJECT

public:
    ClipInfoFactory(IClipCache* clipCache, QObject* parent = nullptr);
    ~ClipInfoFactory() override;

    // A new clip info without parent, owned by the caller; null when the clip did not open or its codec
    // family has no clip-info kind. Errors of the clip cache pass to the caller; an unreadable frame rate
    // gives a warning and the rate 0.
    virtual IClipInfo* createClipInfo(const QString& path);

    // Frames per second from "n/d" or "n"; std::runtime_error "Invalid frame rate format: <text> - <reason>".
    static double frameRateFromText(const std::string& text);

private:
    IClipCache* mClipCache;
};

} // namespace DalvQt
