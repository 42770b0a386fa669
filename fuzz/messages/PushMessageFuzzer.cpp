// Input: the value of the "action" header, a newline, then the body.
#include "engine/KPallexMessageGenerator.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // One generator for the run, so that repeats of accepted ids are exercised too.
    static KPallexMessageGenerator generator(QSet<qint64>{60, 128});
    const std::string input(reinterpret_cast<const char *>(data), size);
    const size_t newline = input.find('\n');
    RawMessage message;
    if (newline != std::string::npos) {
        message.headers.emplace("action", input.substr(0, newline));
        message.body = QByteArray::fromStdString(input.substr(newline + 1));
    } else {
        message.body = QByteArray::fromStdString(input);
    }
    MessageError error;
    const QSharedPointer<PushMessage> parsed = generator.generate(message, &error);
    if (parsed.isNull() == (error.code() == MessageError::Code::NoError))
        __builtin_trap();
    return 0;
}
