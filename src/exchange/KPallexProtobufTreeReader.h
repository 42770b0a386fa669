#pragma once
// A stored protobuf configuration document read straight into a data tree, in one pass over its
// bytes. No message is parsed first and no item objects are made, so a load costs the walk and
// the tree, not a second copy of the whole document on the heap beside them.
//
// The reader takes the encoding the runtime and the service write: every singular field at most
// once, known fields under their own wire types, no inline translation items and no "full"
// block. For such a document it builds the tree the protocol models build (same nodes, order,
// filtering, counts and values) and accepts exactly what the runtime's parse accepts. Anything
// else (another encoding, a document the runtime would refuse, nesting deeper than it needs) it
// declines without touching root; the caller then reads the document through the models, which
// also report what is wrong with it.
#include "KPallexResolveData.h"

class KPallexDataImpl;

namespace protobuftree {

// True when the whole document was read: its groups were added under root in order. False
// leaves root as it was.
bool readContent(const QByteArray &document, const KPallexIdSet &ids, KPallexDataImpl *root);

} // namespace protobuftree
