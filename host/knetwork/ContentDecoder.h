#pragma once
// Streaming decoder of a compressed HTTP body ("Content-Encoding" gzip or deflate), so that the
// module always receives the plain bytes, chunk by chunk as they arrive.
#include <QByteArray>
#include <zlib.h>

class ContentDecoder
{
public:
    enum class Encoding
    {
        Identity,
        Gzip,
        Deflate
    };

    // Unknown codings are passed through untouched.
    static Encoding fromHeader(const QByteArray &contentEncoding);

    explicit ContentDecoder(Encoding encoding);
    ~ContentDecoder();
    ContentDecoder(const ContentDecoder &) = delete;
    ContentDecoder &operator=(const ContentDecoder &) = delete;

    // Appends what `input` decodes to to `output`; false once the stream is corrupt.
    bool decode(const QByteArray &input, QByteArray *output);
    // True when the whole body has been decoded: a compressed stream must have reached its end.
    bool isComplete() const;

private:
    bool start(bool rawDeflate);
    bool inflateInto(const char *data, qsizetype size, QByteArray *output);

    Encoding m_encoding;
    z_stream m_stream{};
    bool m_started = false;
    bool m_failed = false;
    bool m_streamEnded = false;
    bool m_sawInput = false;
    // A deflate body may come with or without its zlib wrapper; the first two bytes tell.
    QByteArray m_pendingHeader;
};
