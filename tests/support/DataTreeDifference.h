#pragma once
// Node-by-node comparison of two data trees, for tests and fuzz targets that hold two readers
// of one document to the same result. Stricter than KPallexDataImpl::operator==, which judges
// what a subscriber sees now: this also compares effective windows and counts, and compares
// numbers by their bits, so two NaNs read from the same bytes are the same value.
#include "store/KPallexDataImpl.h"

#include <QString>

namespace kpallex::test {

// Empty when the trees are the same; else where and how they first differ.
QString dataTreeDifference(KPallexDataImpl &expected, KPallexDataImpl &actual);

} // namespace kpallex::test
