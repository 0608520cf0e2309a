/*
 * Defines the interface's virtual destructor out of line, in one translation unit.
 */
#include "Presentation/Viewer/IRenderWrapperAdapter.h"

IRenderWrapperAdapter::~IRenderWrapperAdapter() = default;
