#include "JsValueBridge.h"

#include "JsPageJsonValue.h"

#include <QJSEngine>
#include <QJSValueIterator>

#include <cmath>
#include <limits>

namespace {

const char handlesScript[] = R"JS((function (limit) {
    var byFunction = new Map();
    var byHandle = new Map();
    var next = 1;
    return [
        function (f) {
            var handle = byFunction.get(f);
            if (handle === undefined) {
                if (byHandle.size >= limit)
                    return -1;
                handle = next++;
                byFunction.set(f, handle);
                byHandle.set(handle, f);
            }
            return handle;
        },
        function (handle) { return byHandle.get(handle); }
    ];
}))JS";

const char tooDeep[] = "an argument nests too deeply";
const char selfContaining[] = "an argument contains itself";
const char tooLarge[] = "an argument holds too many values";
const char tooLong[] = "a text argument is too long";
const char tooManyFunctions[] = "too many functions passed from one page";

} // namespace

// One argument list's conversion: the values seen so far and the objects being converted.
class JsValueBridge::Conversion
{
public:
    explicit Conversion(JsValueBridge &bridge) : m_bridge(bridge) {}

    bool convert(const QJSValue &value, JsVariant *out, int depth)
    {
        if (++m_values > kMaxValues)
            return refuse(tooLarge);
        if (value.isUndefined()) {
            out->clear();
        } else if (value.isNull()) {
            out->setNull();
        } else if (value.isBool()) {
            out->setBool(value.toBool());
        } else if (value.isNumber()) {
            const double number = value.toNumber();
            if (std::trunc(number) == number &&
                number >= std::numeric_limits<std::int32_t>::min() &&
                number <= std::numeric_limits<std::int32_t>::max())
                out->setInt(std::int32_t(number));
            else
                out->setDouble(number);
        } else if (value.isString()) {
            const QString text = value.toString();
            if (text.size() > kMaxTextLength)
                return refuse(tooLong);
            out->setWholeString(text);
        } else if (value.isCallable()) {
            const std::int64_t handle = m_bridge.m_handleOf.call({value}).toNumber();
            if (handle <= 0)
                return refuse(tooManyFunctions);
            out->setHostValue(VT_JS_FUNCTION, std::uint64_t(handle));
        } else if (value.isObject()) {
            return convertObject(value, out, depth);
        } else {
            // Symbols and whatever else has no variant: as absent.
            out->clear();
        }
        return true;
    }

    QString refusal() const { return m_refusal; }

private:
    bool refuse(const char *text)
    {
        m_refusal = QLatin1String(text);
        return false;
    }

    bool convertObject(const QJSValue &object, JsVariant *out, int depth)
    {
        if (depth >= kMaxDepth)
            return refuse(tooDeep);
        for (const QJSValue &outer : m_path) {
            if (outer.strictlyEquals(object))
                return refuse(selfContaining);
        }
        m_path.push_back(object);
        JsPageJsonValue *json = new JsPageJsonValue;
        QJSValueIterator members(object);
        bool ok = true;
        while (ok && members.hasNext()) {
            members.next();
            JsVariant member;
            ok = convert(members.value(), &member, depth + 1);
            if (ok)
                json->setItem(members.name(), member);
        }
        m_path.pop_back();
        if (!ok) {
            json->Release();
            return false;
        }
        out->takeObject(json, VT_DISPATCH);
        return true;
    }

    JsValueBridge &m_bridge;
    std::vector<QJSValue> m_path;
    int m_values = 0;
    QString m_refusal;
};

JsValueBridge::JsValueBridge(QJSEngine &engine) : m_engine(engine)
{
    const QJSValue handles = engine.evaluate(QLatin1String(handlesScript)).call({kMaxHandles});
    m_handleOf = handles.property(0);
    m_functionOf = handles.property(1);
}

bool JsValueBridge::toArguments(const QJSValue &args, int count, JsArgs *out, QString *refusal)
{
    if (count < 0 || count > kMaxValues) {
        *refusal = QLatin1String(tooLarge);
        return false;
    }
    out->resize(std::size_t(count));
    Conversion conversion(*this);
    for (int i = 0; i < count; ++i) {
        if (!conversion.convert(args.property(quint32(i)), &(*out)[std::size_t(i)], 0)) {
            *refusal = conversion.refusal();
            out->clear();
            return false;
        }
    }
    return true;
}

QJSValue JsValueBridge::functionOf(std::int64_t handle) const
{
    return m_functionOf.call({double(handle)});
}

QJSValue JsValueBridge::toScript(const JsVariant &value)
{
    return toScript(value.variant(), 0);
}

QJSValue JsValueBridge::toScript(const VARIANT &value, int depth)
{
    switch (value.vt) {
    case VT_NULL:
        return QJSValue(QJSValue::NullValue);
    case VT_BOOL:
        return QJSValue(value.boolVal != VARIANT_FALSE);
    case VT_I4:
        return QJSValue(value.lVal);
    case VT_I8:
        return QJSValue(double(value.llVal));
    case VT_R8:
        return QJSValue(value.dblVal);
    case VT_BSTR:
        // Made in the engine: a QJSValue of its own would keep the text in a variant first.
        return m_engine.toScriptValue(bstrText(value.bstrVal));
    case VT_SAFEARRAY:
        return arrayToScript(value.parray, depth);
    case VT_UNKNOWN:
    case VT_DISPATCH:
        return objectToScript(value.punkVal, depth);
    case VT_JS_FUNCTION:
        return functionOf(value.llVal);
    default:
        return QJSValue();
    }
}

QJSValue JsValueBridge::arrayToScript(SAFEARRAY *array, int depth)
{
    VARTYPE type = VT_EMPTY;
    void *data = nullptr;
    if (array == nullptr || array->cDims != 1 || SafeArrayGetVartype(array, &type) != S_OK ||
        SafeArrayAccessData(array, &data) != S_OK)
        return QJSValue();
    const quint32 count = array->rgsabound[0].cElements;
    QJSValue list = m_engine.newArray(count);
    for (quint32 i = 0; i < count; ++i) {
        VARIANT item;
        VariantInit(&item);
        item.vt = type;
        switch (type) {
        case VT_VARIANT:
            list.setProperty(i, toScript(static_cast<VARIANT *>(data)[i], depth + 1));
            continue;
        case VT_BSTR:
            item.bstrVal = static_cast<BSTR *>(data)[i];
            break;
        case VT_I4:
            item.lVal = static_cast<std::int32_t *>(data)[i];
            break;
        case VT_I8:
            item.llVal = static_cast<std::int64_t *>(data)[i];
            break;
        case VT_R8:
            item.dblVal = static_cast<double *>(data)[i];
            break;
        case VT_BOOL:
            item.boolVal = static_cast<VARIANT_BOOL *>(data)[i];
            break;
        case VT_UNKNOWN:
            item.punkVal = static_cast<IUnknown **>(data)[i];
            break;
        default:
            item.vt = VT_EMPTY;
        }
        // A view of the array's own element: converted, never cleared.
        list.setProperty(i, toScript(item, depth + 1));
    }
    SafeArrayUnaccessData(array);
    return list;
}

QJSValue JsValueBridge::objectToScript(IUnknown *object, int depth)
{
    IJSONValue *json = nullptr;
    if (object == nullptr || depth >= kMaxDepth ||
        object->QueryInterface(IID_IJSONValue, reinterpret_cast<void **>(&json)) != S_OK ||
        json == nullptr)
        return QJSValue();
    QJSValue result = m_engine.newObject();
    const std::int32_t count = std::min(json->count(), std::int32_t(kMaxValues));
    if (count > 0) {
        // The keys, then the values.
        std::vector<JsVariant> items(2 * static_cast<std::size_t>(count));
        JsVariant *const values = items.data() + count;
        json->getItems(count, items.data(), values);
        for (std::int32_t i = 0; i < count; ++i)
            result.setProperty(keyName(items[std::size_t(i)], std::size_t(i)),
                               toScript(values[i].variant(), depth + 1));
    }
    json->Release();
    return result;
}

QString JsValueBridge::keyName(const JsVariant &key, std::size_t position)
{
    const VARIANT &raw = key.variant();
    if (raw.vt != VT_BSTR || raw.bstrVal == nullptr)
        return text(key);
    const QStringView name(raw.bstrVal, qsizetype(SysStringLen(raw.bstrVal)));
    if (position < m_keyNames.size() && QStringView(m_keyNames[position]) == name)
        return m_keyNames[position];
    QString made = name.toString();
    if (position < kRememberedKeys) {
        if (position >= m_keyNames.size())
            m_keyNames.resize(position + 1);
        m_keyNames[position] = made;
    }
    return made;
}

std::int64_t JsValueBridge::handleOf(const JsVariant &value)
{
    return value.type() == VT_JS_FUNCTION && value.int64Value() > 0 ? value.int64Value() : -1;
}

HRESULT JsValueBridge::setTextArray(JsVariant *value, const QStringList &texts)
{
    SAFEARRAY *array = SafeArrayCreateVector(VT_BSTR, 0, std::uint32_t(texts.size()));
    if (array == nullptr)
        return E_OUTOFMEMORY;
    void *data = nullptr;
    SafeArrayAccessData(array, &data);
    for (int i = 0; i < texts.size(); ++i)
        static_cast<BSTR *>(data)[i] =
            SysAllocStringLen(reinterpret_cast<const OLECHAR *>(texts.at(i).utf16()),
                              std::uint32_t(texts.at(i).size()));
    SafeArrayUnaccessData(array);
    value->takeSafeArray(array);
    return S_OK;
}

QString JsValueBridge::text(const JsVariant &value)
{
    if (value.type() == VT_BSTR)
        return value.stringValue();
    JsVariant converted;
    return converted.changeType(VT_BSTR, &value) == S_OK ? converted.stringValue() : QString();
}

QString JsValueBridge::statusText(HRESULT status)
{
    return QStringLiteral("0x%1").arg(quint32(status), 8, 16, QLatin1Char('0'));
}
