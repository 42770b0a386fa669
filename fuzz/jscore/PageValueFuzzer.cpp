// A page's values of any shape, sent through the host's script engine by dispatchEvent to a
// listener of the same page and one of another page: arrays (nested, with holes and functions),
// objects, dates, regular expressions, functions and texts that are referenced many times. A
// model written in the page says, for each value, what each listener gets, or which bound
// refuses the call with which text; the listeners' and the sender's lines must agree with it.
#include "jsapi/KJObjOrrery.h"

#include <jscore/ZebJsEngine.h>

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// What both pages have: the shared texts S, the functions fs, `rep` and the canonical text of
// what arrived (keys sorted, texts of S by name, functions by their place in fs).
const char kCommon[] = R"JS(
var fs = [function () {}, function () {}, function () {}];
function rep(x, n) { var a = []; for (var i = 0; i < n; i++) a.push(x); return a; }
function canon(x) {
    if (x === undefined) return "u";
    if (x === null) return "null";
    var t = typeof x;
    if (t === "boolean") return String(x);
    if (t === "number") return Object.is(x, -0) ? "-0" : String(x);
    if (t === "string") {
        for (var k = 0; k < S.length; k++) if (x === S[k]) return "s" + k;
        return JSON.stringify(x);
    }
    if (t === "function") { var i = fs.indexOf(x); return i < 0 ? "fn?" : "fn" + i; }
    if (Array.isArray(x)) return "[" + x.map(function (y) { return canon(y); }).join(",") + "]";
    if (x instanceof Date || x instanceof RegExp) return "object?";
    return "{" + Object.keys(x).sort().map(function (k) {
        return JSON.stringify(k) + ":" + canon(x[k]);
    }).join(",") + "}";
}
)JS";

// The sender's model of the engine: the bounds in the order it meets them, and what a value
// becomes in the same page (`same`) or another.
const char kModel[] = R"JS(
var st;
function count(n) {
    if (n > 4194304) throw "a text argument is too long";
    st.text += n;
    if (st.text > 16777216) throw "the arguments hold too much text in all";
}
function expect(v, same, depth, inArray) {
    if (++st.values > 100000) throw "an argument holds too many values";
    if (v === undefined) return "u";
    if (v === null) return "null";
    var t = typeof v;
    if (t === "boolean") return String(v);
    if (t === "number")
        return Number.isInteger(v) && v >= -2147483648 && v <= 2147483647 ? String(v + 0) : canon(v);
    if (t === "string") { count(v.length); return canon(v); }
    if (t === "symbol") return "u";
    if (t === "function") return inArray || !same ? "null" : canon(v);
    var i;
    if (Array.isArray(v)) {
        if (depth >= 32) throw "an argument nests too deeply";
        if (!(v.length <= 100000 - st.values)) throw "an argument holds too many values";
        var items = [];
        for (i = 0; i < v.length; i++) items.push(expect(v[i], same, depth + 1, true));
        return "[" + items.join(",") + "]";
    }
    var text = null;
    if (v instanceof Date) {
        if (isNaN(v.getTime())) return "null";
        text = v.toISOString();
    } else if (v instanceof RegExp) {
        text = String(v);
    }
    if (text !== null) { count(text.length); return canon(text); }
    if (depth >= 32) throw "an argument nests too deeply";
    var keys = Object.keys(v);
    if (!(keys.length <= 100000 - st.values)) throw "an argument holds too many values";
    var members = [];
    for (i = 0; i < keys.length; i++) {
        count(keys[i].length);
        members.push([keys[i], expect(v[keys[i]], same, depth + 1, false)]);
    }
    members.sort(function (a, b) { return a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0; });
    return "{" + members.map(function (m) { return JSON.stringify(m[0]) + ":" + m[1]; }).join(",") + "}";
}
// The event's name and `true` come first: one text character and two values.
function expectFor(v, same) { st = {values: 2, text: 1}; return expect(v, same, 0, false); }
)JS";

// A forward-only reader over the fuzzer's bytes, which it does not own. Each read moves the
// position, so the order of reads decides what an input means.
class Input
{
public:
    Input(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}

    bool empty() const { return m_pos >= m_size; }
    // Past the end this gives 0 and stays put, so a short input still makes a complete script.
    unsigned byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    std::uint32_t word()
    {
        // The first byte read ends up highest: 01 02 03 04 gives 0x01020304.
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value = value << 8 | byte();
        return value;
    }
    double real()
    {
        std::uint64_t bits = std::uint64_t(word()) << 32 | word();
        double value = 0;
        // Copying the bits reaches doubles that arithmetic seldom makes: NaN, the infinities,
        // negative zero and subnormals.
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_pos = 0;
};

std::string number(double value)
{
    // printf would write nan and inf, which are not script names, so these values are spelled as
    // the script's globals.
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "Infinity" : "-Infinity";
    char text[40];
    // Seventeen significant digits read back as the same double: 0.1 becomes
    // (0.10000000000000001). Negative zero becomes (-0), which the model expects to arrive as 0.
    std::snprintf(text, sizeof text, "%.17g", value);
    return std::string("(") + text + ")";
}

// A script expression read from the input; `nodes` bounds its size.
std::string expression(Input &in, int &nodes)
{
    // The budget is shared by reference across the whole tree, not per branch. Once it or the
    // input runs out, each further operand is the literal 0, which ends the recursion and keeps
    // the script well formed.
    if (in.empty() || --nodes < 0)
        return "0";
    // The doubled backslashes leave the escapes for the script to read; the last key ends in a
    // lone surrogate. Script objects list 9 before 10, but the model and canon() sort keys as
    // texts, 10 before 9, so enumeration order cannot cause a mismatch.
    static const char *const keys[] = {"a", "b", "0", "10", "9", "childid", "\\u00e9", "k\\ud800"};
    static const char *const plain[] = {"true", "false", "null", "undefined", "Symbol()"};
    static const char *const patterns[] = {"/a+b/gi", "/x/", "/[\\u00e9]/u"};
    const unsigned op = in.byte() % 13;
    switch (op) {
    case 0:
        return "(" + std::to_string(std::int32_t(in.word())) + ")";
    case 1:
        return number(in.real());
    case 2:
        return "S[" + std::to_string(in.byte() % 4) + "]";
    case 3: {
        // The leading 0 lets each further code simply add a comma, and puts a NUL at the front of
        // the text.
        std::string text = "String.fromCharCode(0";
        for (unsigned n = in.byte() % 5; n > 0; --n) {
            const unsigned b = in.byte();
            // The remainder picks the range: 3 stays 3, 4 becomes 0x104, and 5 becomes 0xD814. The
            // last form runs from 0xD808 to 0xDBF8, all high surrogates, so these texts hold
            // unpaired ones.
            const unsigned code = b % 3 == 0 ? b : b % 3 == 1 ? 0x100 + b : 0xD800 + b * 4;
            text += "," + std::to_string(code);
        }
        return text + ")";
    }
    case 4: {
        std::string text = "[";
        for (unsigned n = in.byte() % 5; n > 0; --n)
            text += expression(in, nodes) + (n > 1 ? "," : "");
        return text + "]";
    }
    case 5: {
        std::string text = "{";
        for (unsigned n = in.byte() % 5; n > 0; --n)
            text += std::string("\"") + keys[in.byte() % 8] + "\":" + expression(in, nodes) +
                    (n > 1 ? "," : "");
        return text + "}";
    }
    case 6:
        return plain[in.byte() % 5];
    case 7:
        return "fs[" + std::to_string(in.byte() % 3) + "]";
    case 8:
        // The NaN date is the one the model turns into null. The others stay within about 2.1e12
        // milliseconds of the epoch, well inside a Date's range, so the model's toISOString() does
        // not throw on them.
        return in.byte() % 3 == 0
                   ? "new Date(NaN)"
                   : "new Date(" + std::to_string(std::int32_t(in.word())) + " * 1000)";
    case 9:
        return patterns[in.byte() % 3];
    case 10: {
        // Nesting around the edge of the bound.
        const unsigned levels = in.byte() % 40;
        const bool arrays = in.byte() % 2;
        const std::string inner = expression(in, nodes);
        std::string text;
        // The model refuses a container at depth 32, counting the outermost as 0. Around a plain
        // number, 32 levels therefore pass and 33 are refused; a container as the inner value uses
        // up levels too.
        for (unsigned i = 0; i < levels; ++i)
            text += arrays ? "[" : "{\"d\":";
        text += inner;
        for (unsigned i = 0; i < levels; ++i)
            text += arrays ? "]" : "}";
        return text;
    }
    // The model counts the text's length at each reference, starting from 1 for the event's name.
    // With the text of 1048576 characters, 15 references pass, while 16 make 16777217 and exceed
    // the total by one.
    case 11:
        // One shared text referenced many times.
        return "rep(S[" + std::to_string(in.byte() % 4) + "]," + std::to_string(in.byte() % 80) +
               ")";
    default: {
        // Around the bound on values.
        const unsigned count = in.byte() % 2 ? 99990 + in.byte() % 20 : in.byte();
        // The script evaluates the expression once and repeats that one value, yet the model
        // counts it at each place. With a plain number at the top level, two values precede the
        // array and it is the third, so 99997 elements reach exactly 100000 and 99998 are refused.
        return "rep(" + expression(in, nodes) + "," + std::to_string(count) + ")";
    }
    }
}

// The shared texts: four lengths and characters from the input, up to the bound on one text.
std::string sharedTexts(Input &in)
{
    // The largest length, 4194304, is exactly what the model still accepts for one text.
    static const unsigned lengths[] = {0, 1, 7, 1000, 1u << 20, 1u << 22};
    // Each entry is a single UTF-16 unit once the script has read it, so the repeat count is also
    // the text's length.
    static const char *const characters[] = {"x", "\\u00e9", "\\ud83d", "\\u0000"};
    std::string text = "var S = [";
    for (int k = 0; k < 4; ++k) {
        const unsigned length = lengths[in.byte() % 6];
        // The script does the repeating, so the source stays short even for the longest text. Two
        // entries may come out equal; canon() then names the first match, which is the same on
        // both pages because both get this declaration.
        text += std::string(k ? "," : "") + "\"" + characters[in.byte() % 4] + "\".repeat(" +
                std::to_string(length) + ")";
    }
    return text + "];";
}

// Console lines by page, in order of arrival: a is the sender, b the other listener. The final
// checks go by position.
struct Lines
{
    QStringList a;
    QStringList b;
};

// The value of the input under way, told when a page throws.
std::string s_value;

// The process's engine, with the module's object registered; a page that throws ends the run.
ZebJsEngine &engine()
{
    // QCoreApplication keeps referring to argc and argv, so they must live as long as it does.
    static int argc = 1;
    static char name[] = "kpallex_fuzz_page_values";
    static char *argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    // Built after the application and therefore destroyed before it.
    static ZebJsEngine core;
    // Runs once per process; connecting on each call would pile up handlers on the one engine.
    static const bool registered = [] {
        static const char16_t global[] = u"orrery";
        if (GetExtensionJsApiObj()(reinterpret_cast<std::intptr_t>(global), 0) != S_OK)
            std::abort();
        QObject::connect(&core, &ZebJsEngine::pageError,
                         [](const QString &page, const QString &text) {
                             // The handler outlives any single input, so it reads the value from
                             // s_value, and prints at most 2000 bytes of it.
                             std::fprintf(stderr, "page %s threw: %s\nthe value: %.2000s\n",
                                          qPrintable(page), qPrintable(text), s_value.c_str());
                             std::abort();
                         });
        return true;
    }();
    (void)registered;
    return core;
}

// On a failed condition, prints what both pages logged, each line cut to 300 characters, and
// aborts so that the fuzzer records the input.
void expectLine(bool condition, const Lines &lines)
{
    if (condition)
        return;
    for (const QString &line : lines.a)
        std::fprintf(stderr, "a: %s\n", qPrintable(line.left(300)));
    for (const QString &line : lines.b)
        std::fprintf(stderr, "b: %s\n", qPrintable(line.left(300)));
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input in(data, size);
    // Must come before the expression: it uses the first eight bytes, two per text, so the ninth
    // byte picks the outermost kind of value. Anything shorter gives the value 0.
    const std::string shared = sharedTexts(in);
    int nodes = 64;
    const std::string value = expression(in, nodes);
    // Set before a page is opened, so that an error reported from here on is printed with this
    // input's value.
    s_value = value;

    ZebJsEngine &core = engine();
    Lines lines;
    // Declared after lines and so destroyed first, which drops the connection before the list its
    // lambda refers to is gone. The engine itself lives on to the next input.
    QObject receiver;
    QObject::connect(&core, &ZebJsEngine::pageText, &receiver,
                     [&lines](const QString &page, const QString &text) {
                         (page == QLatin1String("a") ? lines.a : lines.b) << text;
                     });

    QString error;
    // Both pages get the same S and fs layout, so canon() gives a text or function the same name
    // on either side.
    const QString common = QString::fromStdString(shared) + QLatin1String(kCommon);
    if (!core.openPage(QStringLiteral("b"),
                       common + QStringLiteral("orrery.addEventListener('v', function (x) {"
                                               " console.log('B ' + canon(x)); });"),
                       &error) ||
        !core.openPage(QStringLiteral("a"),
                       common + QLatin1String(kModel) +
                           QStringLiteral("orrery.addEventListener('v', function (x) {"
                                          " console.log('A ' + canon(x)); });"),
                       &error))
        std::abort();
    // The model runs before the dispatch and logs its forecast first. An accepted value logs E, O,
    // A and T on the sender's page; a refused one logs R and then T with the error's message. Only
    // thrown strings count as refusals: any other error is thrown again, so a failure of the model
    // itself is not mistaken for one.
    core.evaluate(QStringLiteral("a"),
                  QStringLiteral("var v = %1; var refusal = null, same, other;"
                                 "try { same = expectFor(v, true); other = expectFor(v, false); }"
                                 " catch (e) { if (typeof e !== 'string') throw e; refusal = e; }"
                                 "console.log(refusal === null ? 'E ' + same : 'R ' + refusal);"
                                 "if (refusal === null) console.log('O ' + other);"
                                 "try { orrery.dispatchEvent('v', true, v); console.log('T'); }"
                                 " catch (e) { console.log('T ' + e.message); }")
                      .arg(QString::fromStdString(s_value)));
    // Closed for each input, since the next one opens pages under the same names with its own
    // shared texts.
    core.closePage(QStringLiteral("a"));
    core.closePage(QStringLiteral("b"));

    // Checked first because first() needs a list that is not empty.
    expectLine(!lines.a.isEmpty(), lines);
    // The E and R marks both take two characters with their space, so mid(2) leaves the forecast
    // or the refusal text alone.
    const QString first = lines.a.first();
    if (first.startsWith(QLatin1String("R "))) {
        // Refused before any listener ran, with the bound's own text.
        expectLine(lines.a == QStringList{first, QStringLiteral("T ") + first.mid(2)} &&
                       lines.b.isEmpty(),
                   lines);
    } else {
        // The size is tested before the indexing. For fs[1] the sender's page logs E fn1, O null,
        // A fn1 and T, and the other page logs B null: a function survives only as a direct
        // argument or object member within its own page. The O line is compared with what page b
        // received, the E line with what page a did.
        expectLine(lines.a.size() == 4 && lines.a[2] == QStringLiteral("A ") + first.mid(2) &&
                       lines.a[3] == QStringLiteral("T") &&
                       lines.b == QStringList{QStringLiteral("B ") + lines.a[1].mid(2)},
                   lines);
    }
    return 0;
}
