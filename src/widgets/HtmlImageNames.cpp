/*
 * Swaps picture names that a URL would alter for numbered keys and finds the name again from a
 * key. Rewrite walks the tags, reads their attributes one by one, resolves the references in a
 * picture name and, if SurvivesUrl refuses it, puts a key from keyFor in its place; the other text
 * is copied as it stands. NameOf answers from the list that the latest Rewrite filled, so a text
 * must be rewritten before its keys are looked up.
 */
#include "widgets/HtmlImageNames.h"

namespace dm {

namespace {

// Lower case, because QUrl gives schemes back in lower case and NameOf compares exactly.
const QString kKeyScheme = QStringLiteral("dmpic");

bool IsSpace(QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; }

bool IsNameChar(QChar c) { return !IsSpace(c) && c != u'=' && c != u'>' && c != u'/' && c != u'<'; }

// The character references of an attribute value resolved, as the HTML reader resolves them.
QString DecodeReferences(const QString& v) {
    if (!v.contains(u'&')) return v;
    QString out;
    out.reserve(v.size());
    for (qsizetype i = 0; i < v.size(); ++i) {
        const qsizetype semi = v.at(i) == u'&' ? v.indexOf(u';', i + 1) : -1;
        // At most nine characters may stand between '&' and ';'; otherwise the '&' is copied as
        // plain text.
        if (semi < 0 || semi - i > 10) {
            out += v.at(i);
            continue;
        }
        const QString ref = v.mid(i + 1, semi - i - 1);
        QString ch;
        if (ref == u"amp")
            ch = QStringLiteral("&");
        else if (ref == u"lt")
            ch = QStringLiteral("<");
        else if (ref == u"gt")
            ch = QStringLiteral(">");
        else if (ref == u"quot")
            ch = QStringLiteral("\"");
        else if (ref == u"apos")
            ch = QStringLiteral("'");
        else if (ref == u"nbsp")
            ch = QString(QChar(0xA0));
        else if (ref.startsWith(u'#')) {
            bool ok = false;
            const bool hex = ref.size() > 1 && (ref.at(1) == u'x' || ref.at(1) == u'X');
            const uint code = hex ? ref.mid(2).toUInt(&ok, 16) : ref.mid(1).toUInt(&ok, 10);
            if (ok && code > 0 && code <= 0x10FFFF) {
                const char32_t c32 = code;
                ch = QString::fromUcs4(&c32, 1);
            }
        }
        if (ch.isEmpty()) {
            out += v.at(i);
            continue;
        }
        out += ch;
        // In a&amp;b the '&' is at 1 and the ';' at 5; the loop's own step then goes on at 6, the
        // b.
        i = semi;
    }
    return out;
}

// One attribute of a tag: where its value stands in the text (quotes included).
struct Attribute {
    QString name;  // lower case
    qsizetype valueBegin = -1, valueEnd = -1;
    QString value;  // without quotes, references not resolved
};

// Reads the attribute at p (after blanks); p ends after it. False at the end of the tag.
bool ReadAttribute(const QString& html, qsizetype& p, Attribute& a) {
    const qsizetype n = html.size();
    while (p < n && (IsSpace(html.at(p)) || html.at(p) == u'/')) ++p;
    if (p >= n || html.at(p) == u'>') return false;
    const qsizetype nameBegin = p;
    while (p < n && IsNameChar(html.at(p))) ++p;
    if (p == nameBegin) {  // a stray '<' or '=': skip it
        ++p;
        a = Attribute{};
        return true;
    }
    a = Attribute{html.mid(nameBegin, p - nameBegin).toLower(), -1, -1, QString()};
    // q looks ahead for '='; without one, p stays right after the name, so the next attribute is
    // read on its own.
    qsizetype q = p;
    while (q < n && IsSpace(html.at(q))) ++q;
    if (q >= n || html.at(q) != u'=') return true;
    ++q;
    while (q < n && IsSpace(html.at(q))) ++q;
    if (q >= n) {
        p = q;
        return true;
    }
    a.valueBegin = q;
    const QChar quote = html.at(q);
    if (quote == u'"' || quote == u'\'') {
        const qsizetype close = html.indexOf(quote, q + 1);
        // An unclosed quote takes the rest of the text as the value.
        a.valueEnd = close < 0 ? n : close + 1;
        a.value = html.mid(q + 1, (close < 0 ? n : close) - q - 1);
    } else {
        qsizetype e = q;
        while (e < n && !IsSpace(html.at(e)) && html.at(e) != u'>') ++e;
        a.valueEnd = e;
        a.value = html.mid(q, e - q);
    }
    p = a.valueEnd;
    return true;
}

}  // namespace

bool HtmlImageNames::SurvivesUrl(const QString& name) {
    if (name.startsWith(QStringLiteral("//"))) return false;  // would name a host
    for (QChar c : name) {
        const char16_t u = c.unicode();
        const bool plain = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
                           u == u'.' || u == u'_' || u == u'-' || u == u'/';
        if (!plain) return false;
    }
    return true;
}

QString HtmlImageNames::keyFor(const QString& name) {
    for (std::size_t i = 0; i < names_.size(); ++i)
        if (names_[i] == name)
            return kKeyScheme + QLatin1Char(':') + QString::number(first_ + static_cast<int>(i));
    names_.push_back(name);
    // With first_ at 5 and a second name just added, the key is dmpic:6.
    return kKeyScheme + QLatin1Char(':') + QString::number(first_ + static_cast<int>(names_.size()) - 1);
}

QString HtmlImageNames::Rewrite(const QString& html) {
    // Must come before the clear: three names under first_ 0 make the next text start at 3, so
    // keys of the old text fall below the range NameOf accepts.
    first_ += static_cast<int>(names_.size());
    names_.clear();
    QString out;
    out.reserve(html.size());
    const qsizetype n = html.size();
    qsizetype done = 0;  // html[0, done) is in out
    qsizetype p = 0;
    while ((p = html.indexOf(u'<', p)) >= 0) {
        if (html.mid(p, 4) == u"<!--") {
            const qsizetype end = html.indexOf(QStringLiteral("-->"), p + 4);
            // An unclosed comment ends the search; the rest is copied unchanged after the loop.
            if (end < 0) break;
            p = end + 3;
            continue;
        }
        qsizetype q = p + 1;
        while (q < n && IsNameChar(html.at(q))) ++q;
        // A closing tag gives an empty name here, since '/' is no name character.
        const QString tag = html.mid(p + 1, q - p - 1).toLower();
        p = q;
        Attribute a;
        while (ReadAttribute(html, p, a)) {
            const bool picture = (tag == u"img" && a.name == u"src") || a.name == u"background";
            if (!picture || a.valueBegin < 0) continue;
            const QString name = DecodeReferences(a.value);
            // A name left as written doesn't move done, so its original spelling is copied with
            // the next piece.
            if (name.isEmpty() || SurvivesUrl(name)) continue;
            // The value is replaced together with its quotes, so an unquoted one gains a pair.
            out += QStringView(html).mid(done, a.valueBegin - done);
            out += QLatin1Char('"');
            out += keyFor(name);
            out += QLatin1Char('"');
            done = a.valueEnd;
        }
    }
    out += QStringView(html).mid(done);
    return out;
}

std::optional<QString> HtmlImageNames::NameOf(const QUrl& url) const {
    if (url.scheme() != kKeyScheme) return std::nullopt;
    bool ok = false;
    const int k = url.path().toInt(&ok) - first_;
    // With first_ at 3, the older key dmpic:1 gives k = -2 and so no name.
    if (!ok || k < 0 || static_cast<std::size_t>(k) >= names_.size()) return std::nullopt;
    return names_[static_cast<std::size_t>(k)];
}

}  // namespace dm
