#pragma once
// Binary patches against data the process already holds. The service sends a new configuration
// or language pack as a BSDIFF40 patch (the format of the bsdiff tool): a 32-byte header and
// three bzip2 blocks (control triples, diff bytes, extra bytes).
#include "KPallexMemBzReader.h"

#include <QByteArray>
#include <QtGlobal>

class KPallexBinPatch
{
public:
    // Result codes of apply.
    enum Result : qint32
    {
        Applied = 0,
        OutOfMemory = 1, // the buffer for the new data could not be allocated
        OldEmpty = 4,
        PatchEmpty = 8,
        // Too short, wrong magic, a bad length, a new size above the limit, a block that does
        // not decompress, or a control triple that leaves the bounds.
        PatchCorrupt = 9,
    };

    // Builds the new data from old and patch. On failure out is left untouched.
    virtual bool apply(const QByteArray &old, const QByteArray &patch, QByteArray *out,
                       qint32 *result) = 0;

protected:
    ~KPallexBinPatch() = default;
};

class KPallexBsPatch final : public KPallexBinPatch
{
public:
    // A patch whose new data would exceed maxNewSize bytes is refused before anything is
    // allocated; by default the module's size limit for documents.
    KPallexBsPatch();
    explicit KPallexBsPatch(qint64 maxNewSize);

    bool apply(const QByteArray &old, const QByteArray &patch, QByteArray *out,
               qint32 *result) override;

private:
    qint64 m_maxNewSize;
};

// Which check refused a patch as PatchCorrupt. Callers act on the result code alone; the reason
// tells apart checks that a later one could otherwise stand in for.
enum class BsDiffRefusal
{
    None,
    TooShort, // shorter than the header
    BadMagic,
    NegativeHeaderValue, // a block length or the new size
    BlocksPastEnd,       // the control and diff blocks run past the end of the patch
    NewSizeAboveLimit,
    ReaderNotOpened,
    ControlUnreadable, // the control stream ends early or does not decompress
    NegativeAddLength,
    AddPastNewSize,
    DiffUnreadable,
    NegativeCopyLength,
    CopyPastNewSize,
    ExtraUnreadable,
    OldPositionOutOfRange,
};

// The BSDIFF40 applier over the patch bytes in block. Every length, position and bound is
// checked in 64-bit arithmetic before it is used, so hostile values cannot reach outside the
// old data or the new buffer. Returns a KPallexBinPatch::Result; out is set only on success,
// refusal (when given) always.
qint32 applyBsDiff(const MemBzBlock *patch, const char *old, qint32 oldSize, qint64 maxNewSize,
                   QByteArray *out, BsDiffRefusal *refusal = nullptr);
