// Any text as a metadata document: a model is built, refreshed with the same text, walked and freed.
#include "BoundaryLayer/MetadataItemBuilder.h"
#include "Presentation/MetadataBrowser/MetadataItemModel.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>

namespace {

int walk(const DalvQt::MetadataItemModel& model, const QModelIndex& parent, int depth)
{
    int rows = model.rowCount(parent);
    if (depth > 4096)
        __builtin_trap(); // a loop in the tree
    for (int row = 0; row < model.rowCount(parent); ++row)
        rows += walk(model, model.index(row, 0, parent), depth + 1);
    return rows;
}

void quiet(QtMsgType, const QMessageLogContext&, const QString&) { }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const QtMessageHandler previous = qInstallMessageHandler(quiet);
    (void)previous;
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    DalvQt::MetadataItemModel model;
    DalvQt::MetadataItemBuilder::buildClipItemsUtf8(text, &model);
    DalvQt::MetadataItemBuilder::refreshFrameItemsUtf8(text, &model);
    walk(model, QModelIndex(), 0);
    return 0;
}
