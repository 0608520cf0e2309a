#pragma once

#include "Core/Clip/ClipDescription.h"

#include <QObject>

// The application's summary of one opened clip and what may be done with it. Immutable after
// construction, so any thread may read it while it lives; its owner deletes it on the GUI thread.
class IClipInfo : public QObject {
    Q_OBJECT

public:
    ~IClipInfo() override;

    QString clipName() const { return mDescription.name; }
    QString clipPath() const { return mDescription.path; }
    std::uint64_t frameCount() const { return mDescription.frameCount; }
    std::uint64_t startFrameNumber() const { return mDescription.startFrameNumber; }
    double frameRate() const { return mDescription.frameRate; }
    DalvQt::Types::ColorSpace tonraEncoding() const { return mDescription.tonraEncoding; }
    DalvQt::Types::ColorSpace defaultViewerColorSpace() const { return mDescription.defaultViewerColorSpace; }
    QSize imageSize() const { return mDescription.storedSize; }
    QSize displayWindowSize() const { return mDescription.displaySize; }
    const QList<CropModel>& frameLines() const { return mDescription.frameLines; }
    bool hasFrameLines() const { return !mDescription.frameLines.isEmpty(); }
    const QStringList& soundChannelNames() const { return mDescription.soundChannelNames; }
    bool ignoresCameraSettings() const { return mDescription.ignoresCameraSettings; }
    const DalvLib::StaticMetadata& staticMetadata() const { return mDescription.staticMetadata; }

    virtual bool isFrameSequence() const = 0;
    virtual bool codecFlagA() const = 0;
    virtual bool isProRes() const = 0;
    virtual bool codecFlagB() const = 0;
    virtual bool hasClipSettings() const = 0;
    virtual bool canChangeTonra() const = 0;
    virtual bool hasTonra() const = 0;

    // Whether a rendered frame belongs to this clip: the clip UMIDs match byte for byte (two empty ones
    // do). A mismatch writes both UMIDs to the debug log.
    bool isSameClip(const DalvLib::StaticMetadata& renderedMetadata) const;

protected:
    IClipInfo(const ClipDescription& description, QObject* parent);

    const ClipDescription& description() const { return mDescription; }

private:
    const ClipDescription mDescription;
};
