/*
 * Turns body chunks into plain bytes with zlib, keeping the inflate state between calls. decode()
 * sets the stream up on the first data it can judge, then inflateInto() appends the output. A
 * failure is remembered and refuses later input, so isComplete() is worth asking once the last
 * chunk has gone in.
 */
#include "ContentDecoder.h"

namespace {

constexpr int kChunk = 64 * 1024;
// Window size with automatic detection of a zlib or gzip wrapper.
constexpr int kAutoHeaderWindow = 15 + 32;
constexpr int kRawDeflateWindow = -15;

// Needs two bytes. The low four bits must name deflate (8) and the pair, read as a big-endian
// number, must divide by 31: 0x78 0x9C is 30876 = 31 * 996.
bool looksLikeZlibHeader(const QByteArray &twoBytes)
{
    const auto cmf = static_cast<unsigned char>(twoBytes[0]);
    const auto flg = static_cast<unsigned char>(twoBytes[1]);
    return (cmf & 0x0f) == 8 && (cmf * 256 + flg) % 31 == 0;
}

} // namespace

ContentDecoder::Encoding ContentDecoder::fromHeader(const QByteArray &contentEncoding)
{
    // Compared as one whole word, so a list such as "gzip, br" counts as Identity.
    const QByteArray coding = contentEncoding.trimmed().toLower();
    if (coding == "gzip" || coding == "x-gzip")
        return Encoding::Gzip;
    if (coding == "deflate")
        return Encoding::Deflate;
    return Encoding::Identity;
}

ContentDecoder::ContentDecoder(Encoding encoding) : m_encoding(encoding) {}

ContentDecoder::~ContentDecoder()
{
    if (m_started)
        inflateEnd(&m_stream);
}

bool ContentDecoder::start(bool rawDeflate)
{
    m_stream = z_stream{};
    // m_started is true only after a successful init, which is what allows the destructor to call
    // inflateEnd.
    m_started = inflateInit2(&m_stream, rawDeflate ? kRawDeflateWindow : kAutoHeaderWindow) == Z_OK;
    m_failed = !m_started;
    return m_started;
}

bool ContentDecoder::decode(const QByteArray &input, QByteArray *output)
{
    if (m_failed)
        return false;
    if (input.isEmpty())
        return true;
    m_sawInput = true;
    if (m_encoding == Encoding::Identity) {
        output->append(input);
        return true;
    }
    if (!m_started) {
        if (m_encoding == Encoding::Gzip) {
            if (!start(false))
                return false;
        } else {
            m_pendingHeader.append(input);
            // One byte cannot settle the format, so it waits here for the next chunk.
            if (m_pendingHeader.size() < 2)
                return true;
            if (!start(!looksLikeZlibHeader(m_pendingHeader)))
                return false;
            const QByteArray pending = std::move(m_pendingHeader);
            m_pendingHeader.clear();
            // The pending bytes already include this input; falling through would feed it twice.
            return inflateInto(pending.constData(), pending.size(), output);
        }
    }
    return inflateInto(input.constData(), input.size(), output);
}

bool ContentDecoder::inflateInto(const char *data, qsizetype size, QByteArray *output)
{
    m_stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
    m_stream.avail_in = static_cast<uInt>(size);
    while (m_stream.avail_in > 0) {
        if (m_streamEnded) {
            // Only gzip allows several members one after the other.
            if (m_encoding != Encoding::Gzip || inflateReset(&m_stream) != Z_OK) {
                m_failed = true;
                return false;
            }
            // The reset waits for further input, so after the last member m_streamEnded stays true
            // for isComplete().
            m_streamEnded = false;
        }
        const qsizetype before = output->size();
        output->resize(before + kChunk);
        m_stream.next_out = reinterpret_cast<Bytef *>(output->data() + before);
        m_stream.avail_out = kChunk;
        const int result = inflate(&m_stream, Z_NO_FLUSH);
        // Cuts the unused tail: with 100 bytes before and 60000 of the 65536 left free, the size
        // becomes 5636.
        output->resize(before + (kChunk - static_cast<qsizetype>(m_stream.avail_out)));
        if (result == Z_STREAM_END) {
            m_streamEnded = true;
        } else if (result != Z_OK) {
            m_failed = true;
            return false;
        }
    }
    return true;
}

bool ContentDecoder::isComplete() const
{
    if (m_failed)
        return false;
    // A body with no bytes at all is complete even when a coding was announced.
    if (m_encoding == Encoding::Identity || !m_sawInput)
        return true;
    return m_streamEnded;
}
