/*
 * Converts script values to variants and variants back to script values. On the way in, one
 * Conversion walks a whole argument list: a reader function inside the page fetches members and
 * items, and the counts of values and text run on across all arguments. The first failure ends the
 * walk, fills in the Failure and empties the output. On the way out, toScript switches on the
 * variant's type and calls itself through arrayToScript and objectToScript, with the depth
 * bounded; what it cannot express becomes undefined. Functions cross as handles that
 * JsPageFunctions resolves.
 */
#include "JsValueBridge.h"

#include "JsPageJsonValue.h"

#include <QDateTime>
#include <QJSEngine>

#include <cmath>
#include <limits>

namespace {

// What the reader answers: its first item says what the rest hold.
enum ReadAnswer
{
    Threw = 0,   // [0, the thrown value]
    TooMany = 1, // [1]: more members or items than the call may still convert
    Text = 2,    // [2, text]: a date's ISO text, a regular expression's text
    Items = 3,   // [3, items]: an array's items
    Members = 4, // [4, keys, values]: an object's own enumerable members
};

// What the reader is asked to read.
enum ReadKind
{
    ReadMembers = 0,
    ReadItems = 1,
    ReadDate = 2,
    ReadRegExp = 3,
};

// Bound before the page's code runs, so that a page that replaces them reaches none of this.
const char readScript[] = R"JS((function () {
    var keysOf = Object.keys;
    var call = Function.prototype.call;
    var dateText = call.bind(Date.prototype.toISOString);
    var regExpText = call.bind(RegExp.prototype.toString);
    return function (o, kind, budget) {
        try {
            if (kind === 1) {
                var n = o.length;
                if (!(n <= budget))
                    return [1];
                var items = new Array(n);
                for (var i = 0; i < n; ++i)
                    items[i] = o[i];
                return [3, items];
            }
            if (kind === 2)
                return [2, dateText(o)];
            if (kind === 3)
                return [2, regExpText(o)];
            var keys = keysOf(o);
            if (!(keys.length <= budget))
                return [1];
            var values = new Array(keys.length);
            for (var j = 0; j < keys.length; ++j)
                values[j] = o[keys[j]];
            return [4, keys, values];
        } catch (e) {
            return [0, e];
        }
    };
}))JS";

const char tooDeep[] = "an argument nests too deeply";
const char selfContaining[] = "an argument contains itself";
const char tooLarge[] = "an argument holds too many values";
const char tooLong[] = "a text argument is too long";
const char tooMuchText[] = "the arguments hold too much text in all";
const char tooManyFunctions[] = "too many functions passed from one page";

} // namespace

// One argument list's conversion: what it converted so far and the objects being converted.
class JsValueBridge::Conversion
{
public:
    Conversion(JsValueBridge &bridge, Failure *failure) : m_bridge(bridge), m_failure(*failure) {}

    // The order of the tests matters: functions, arrays, dates and regular expressions are objects
    // too, so isObject() has to come after them. Depth is 0 for an argument itself and grows by
    // one for each object or array around a value.
    bool convert(const QJSValue &value, JsVariant *out, int depth)
    {
        if (!countValue())
            return false;
        if (value.isUndefined()) {
            out->clear();
        } else if (value.isNull()) {
            out->setNull();
        } else if (value.isBool()) {
            out->setBool(value.toBool());
        } else if (value.isNumber()) {
            const double number = value.toNumber();
            // Whole numbers in the 32-bit range become VT_I4, the rest doubles: 3.0 gives the int
            // 3, while 0.5 and 2147483648 stay doubles. NaN fails the equality and infinity the
            // range, so neither reaches the cast.
            if (std::trunc(number) == number &&
                number >= std::numeric_limits<std::int32_t>::min() &&
                number <= std::numeric_limits<std::int32_t>::max())
                out->setInt(std::int32_t(number));
            else
                out->setDouble(number);
        } else if (value.isString()) {
            return convertText(value.toString(), out);
        } else if (value.isCallable()) {
            // Takes a slot only for a function the page does not hold yet; passing the same one
            // twice shares the handle.
            if (!m_bridge.m_functions->hold(value, out))
                return refuse(tooManyFunctions);
        } else if (value.isArray()) {
            return convertArray(value, out, depth);
        } else if (value.isDate()) {
            // A date that holds no time has no ISO text.
            if (!value.toDateTime().isValid()) {
                out->setNull();
                return true;
            }
            return convertRead(value, ReadDate, out);
        } else if (value.isRegExp()) {
            return convertRead(value, ReadRegExp, out);
        } else if (value.isObject()) {
            return convertObject(value, out, depth);
        } else {
            // Symbols and whatever else has no variant: as absent.
            out->clear();
        }
        return true;
    }

private:
    // Returns false so that a caller can refuse and leave in one expression.
    bool refuse(const char *text)
    {
        m_failure.refusal = QLatin1String(text);
        return false;
    }

    // Containers count as well as what is in them: the argument [1, [2]] counts four values. The
    // value numbered kMaxValues still passes, the next one is refused.
    bool countValue() { return ++m_values <= kMaxValues || refuse(tooLarge); }

    // Counts a text against the call's bounds before anything of it is copied.
    bool countText(qsizetype length)
    {
        if (length > kMaxTextLength)
            return refuse(tooLong);
        // The total runs over the whole call and includes member names. Four texts of
        // kMaxTextLength fill kMaxCallText exactly; one character more is refused.
        m_text += length;
        return m_text <= kMaxCallText || refuse(tooMuchText);
    }

    bool convertText(const QString &text, JsVariant *out)
    {
        if (!countText(text.size()))
            return false;
        out->setWholeString(text);
        return true;
    }

    // Asks the page's reader; false when it threw or found too many values.
    bool read(const QJSValue &value, ReadKind kind, QJSValue *answer)
    {
        *answer = m_bridge.m_readObject.call({value, int(kind), kMaxValues - m_values});
        // The reader was given the values still left as its budget, so it answers TooMany before
        // it builds a copy of an oversized array. The other answers carry their payload from
        // property 1 on, which the caller picks up.
        switch (answer->property(0).toInt()) {
        case Threw:
            m_failure.thrown = answer->property(1);
            // A flag of its own, because a page may throw undefined, which looks the same as a
            // thrown value that was never set.
            m_failure.threw = true;
            return false;
        case TooMany:
            return refuse(tooLarge);
        default:
            return true;
        }
    }

    // For kinds that come back as one text. Nothing nested is converted, so the value does not go
    // on the path.
    bool convertRead(const QJSValue &value, ReadKind kind, JsVariant *out)
    {
        QJSValue answer;
        return read(value, kind, &answer) && convertText(answer.property(1).toString(), out);
    }

    // Enters an object or array and reads it; false when it is too deep, contains itself or
    // could not be read. Once entered, it stays on the path until the caller leaves it.
    bool enter(const QJSValue &object, int depth, ReadKind kind, QJSValue *answer)
    {
        // Arguments start at depth 0, so 32 arrays inside one another pass and the 33rd is
        // refused.
        if (depth >= kMaxDepth)
            return refuse(tooDeep);
        // Only the objects around this one are compared, by identity. The same object twice side
        // by side, as in [o, o], is fine and is converted twice; an o whose member is o itself is
        // refused.
        for (const QJSValue &outer : m_path) {
            if (outer.strictlyEquals(object))
                return refuse(selfContaining);
        }
        m_path.push_back(object);
        if (read(object, kind, answer))
            return true;
        // On failure the caller returns at once without leaving the path, so the entry has to go
        // here.
        m_path.pop_back();
        return false;
    }

    bool convertObject(const QJSValue &object, JsVariant *out, int depth)
    {
        QJSValue answer;
        if (!enter(object, depth, ReadMembers, &answer))
            return false;
        const QJSValue keys = answer.property(1);
        const QJSValue values = answer.property(2);
        const quint32 count = keys.property(QStringLiteral("length")).toUInt();
        // This function owns the new object's reference until takeObject passes it on. The
        // destructor is private, so the failure path can give it up only through Release().
        JsPageJsonValue *json = new JsPageJsonValue;
        bool ok = true;
        for (quint32 i = 0; ok && i < count; ++i) {
            const QString key = keys.property(i).toString();
            JsVariant member;
            // The name is counted as text but not as a value; the member counts itself in
            // convert(). Both are checked before the member is stored.
            ok = countText(key.size()) && convert(values.property(i), &member, depth + 1);
            if (ok)
                json->setItem(key, member);
        }
        // Left before the result is looked at, so that success and failure both take the object
        // off the path. A leftover entry would make a later sibling that is the same object look
        // like a cycle.
        m_path.pop_back();
        if (!ok) {
            json->Release();
            return false;
        }
        out->takeObject(json, VT_DISPATCH);
        return true;
    }

    bool convertArray(const QJSValue &array, JsVariant *out, int depth)
    {
        QJSValue answer;
        if (!enter(array, depth, ReadItems, &answer))
            return false;
        const QJSValue items = answer.property(1);
        const quint32 count = items.property(QStringLiteral("length")).toUInt();
        // The elements start out as empty variants. If an item fails halfway, SafeArrayDestroy can
        // therefore clear the whole array: the items converted so far are freed and the others
        // hold nothing.
        SAFEARRAY *converted = SafeArrayCreateVector(VT_VARIANT, 0, count);
        if (converted == nullptr) {
            m_path.pop_back();
            return refuse(tooLarge);
        }
        void *data = nullptr;
        SafeArrayAccessData(converted, &data);
        bool ok = true;
        for (quint32 i = 0; ok && i < count; ++i)
            ok = convertItem(items.property(i), static_cast<VARIANT *>(data)[i], depth + 1);
        // Has to come before SafeArrayDestroy, which refuses an array whose data is still being
        // accessed.
        SafeArrayUnaccessData(converted);
        m_path.pop_back();
        if (!ok) {
            SafeArrayDestroy(converted);
            return false;
        }
        out->takeSafeArray(converted);
        return true;
    }

    // An item owns its value alone: a text is made in place, and a function, which no array
    // copy could keep, becomes null.
    bool convertItem(const QJSValue &value, VARIANT &item, int depth)
    {
        // Tested before convert() could see it, so a function that is directly an item takes no
        // slot in JsPageFunctions, though it still counts as a value. One that is a member of an
        // object inside the array goes through convert() and keeps its handle.
        if (value.isCallable()) {
            item.vt = VT_NULL;
            return countValue();
        }
        if (value.isString()) {
            const QString text = value.toString();
            // This path goes round convert(), so it has to count both the value and its text
            // itself.
            if (!countValue() || !countText(text.size()))
                return false;
            item.vt = VT_BSTR;
            // Allocated by length, so a text with a zero character inside is kept whole.
            item.bstrVal = SysAllocStringLen(reinterpret_cast<const OLECHAR *>(text.utf16()),
                                             std::uint32_t(text.size()));
            if (item.bstrVal == nullptr) {
                // A failed allocation does not fail the call: the item becomes an error variant,
                // and the type no longer claims a string.
                item.vt = VT_ERROR;
                item.scode = E_OUTOFMEMORY;
            }
            return true;
        }
        JsVariant converted;
        // convert() counts the value, so it is not counted here. detach moves the content into the
        // array's element, which then owns it.
        return convert(value, &converted, depth) && converted.detach(&item) == S_OK;
    }

    JsValueBridge &m_bridge;
    Failure &m_failure;
    // The objects being converted at this moment, outermost first; finished ones are gone from it.
    std::vector<QJSValue> m_path;
    // Never reset: one Conversion serves a whole argument list.
    int m_values = 0;
    qint64 m_text = 0;
};

// Has to run before the page's own code, since the reader script binds the built-ins it needs when
// it is called here. The functions object must be owned by a shared_ptr: hold() takes
// weak_from_this(), and without an owner a holder's release would never reach it.
JsValueBridge::JsValueBridge(QJSEngine &engine, std::int32_t page)
    : m_engine(engine), m_functions(std::make_shared<JsPageFunctions>(engine, page)),
      m_readObject(engine.evaluate(QLatin1String(readScript)).call())
{
}

bool JsValueBridge::toArguments(const QJSValue &args, int count, JsArgs *out, Failure *failure)
{
    // Checked before the resize, so an excessive count allocates nothing.
    if (count < 0 || count > kMaxValues) {
        failure->refusal = QLatin1String(tooLarge);
        return false;
    }
    out->resize(std::size_t(count));
    Conversion conversion(*this, failure);
    for (int i = 0; i < count; ++i) {
        if (!conversion.convert(args.property(quint32(i)), &(*out)[std::size_t(i)], 0)) {
            // Drops what the earlier arguments were converted to. Functions held by those values
            // alone are released with them.
            out->clear();
            return false;
        }
    }
    return true;
}

QJSValue JsValueBridge::toScript(const JsVariant &value)
{
    return toScript(value.variant(), 0);
}

QJSValue JsValueBridge::toScriptList(const std::vector<const JsVariant *> &values)
{
    QJSValue list = m_engine.newArray(quint32(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i)
        list.setProperty(quint32(i), toScript(*values[i]));
    return list;
}

// Reads the variant without taking it over: nothing here clears it, so the caller still owns its
// content.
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
        // Script numbers are doubles, exact for whole numbers up to 2^53: 9007199254740993 arrives
        // as 9007199254740992.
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
        // Both types keep their pointer in the same place of the union, and an IDispatch is an
        // IUnknown, so one read serves both.
        return objectToScript(value.punkVal, depth);
    case VT_JS_FUNCTION:
        // Null for another page's function, and for one nothing holds any more.
        return functionOf(value.llVal);
    default:
        return QJSValue();
    }
}

QJSValue JsValueBridge::arrayToScript(SAFEARRAY *array, int depth)
{
    VARTYPE type = VT_EMPTY;
    void *data = nullptr;
    // Accessing the data is the last test, so no early return leaves the array locked.
    if (array == nullptr || depth >= kMaxDepth || array->cDims != 1 ||
        SafeArrayGetVartype(array, &type) != S_OK || SafeArrayAccessData(array, &data) != S_OK)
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
            // These elements carry their own type and are converted straight from the array, past
            // the shared conversion below.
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
            // Other element types give undefined entries, so the list keeps its length and the
            // positions stay right.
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
    // Members beyond kMaxValues are left out, and a count of zero or less gives an empty object.
    const std::int32_t count = std::min(json->count(), std::int32_t(kMaxValues));
    if (count > 0) {
        // The keys, then the values.
        std::vector<JsVariant> items(2 * static_cast<std::size_t>(count));
        // With three members, items 0 to 2 are the keys and items 3 to 5 their values.
        JsVariant *const values = items.data() + count;
        json->getItems(count, items.data(), values);
        for (std::int32_t i = 0; i < count; ++i)
            result.setProperty(keyName(items[std::size_t(i)], std::size_t(i)),
                               toScript(values[i].variant(), depth + 1));
    }
    // Gives back the reference that QueryInterface added.
    json->Release();
    return result;
}

QString JsValueBridge::keyName(const JsVariant &key, std::size_t position)
{
    const VARIANT &raw = key.variant();
    if (raw.vt != VT_BSTR || raw.bstrVal == nullptr)
        return text(key);
    // A view, so that comparing with the remembered name copies no text.
    const QStringView name(raw.bstrVal, qsizetype(SysStringLen(raw.bstrVal)));
    // In a list of objects with the members id and name, the second object finds both names here,
    // and returning a QString shares its text.
    if (position < m_keyNames.size() && QStringView(m_keyNames[position]) == name)
        return m_keyNames[position];
    QString made = name.toString();
    if (position < kRememberedKeys) {
        if (position >= m_keyNames.size())
            m_keyNames.resize(position + 1);
        // A different name at this position replaces the old one, so the latest shape is the one
        // remembered.
        m_keyNames[position] = made;
    }
    return made;
}

// Indexes start at 1, so a function's handle is never 0: function 5 of page 1 is 4294967301.
// Callers take a negative answer as no function.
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
    // The value owns the array from here on, and with it the strings.
    value->takeSafeArray(array);
    return S_OK;
}

QString JsValueBridge::text(const JsVariant &value)
{
    if (value.type() == VT_BSTR)
        return value.stringValue();
    JsVariant converted;
    // A value that cannot be changed to text gives an empty string.
    return converted.changeType(VT_BSTR, &value) == S_OK ? converted.stringValue() : QString();
}

QString JsValueBridge::statusText(HRESULT status)
{
    // The cast keeps a failure code from printing as a negative number: E_FAIL gives 0x80004005
    // and S_FALSE 0x00000001.
    return QStringLiteral("0x%1").arg(quint32(status), 8, 16, QLatin1Char('0'));
}
