// libFuzzer target of the picture-name rewriting of task HTML: the text of any Windows-1251 bytes, as
// the views receive it. Every key written stands for one name that a URL would change, and a text
// with no such name passes unchanged.
#include <QString>
#include <QUrl>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/Cp1251.h"
#include "widgets/HtmlImageNames.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

QString Key(int i) { return QStringLiteral("dmpic:") + QString::number(i); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString html = dm::FromCp1251(std::string(reinterpret_cast<const char*>(data), size));
    dm::HtmlImageNames names;
    const QString out = names.Rewrite(html);
    int keys = 0;
    for (;; ++keys) {
        const std::optional<QString> name = names.NameOf(QUrl(Key(keys)));
        if (!name) break;
        Check(!name->isEmpty() && !dm::HtmlImageNames::SurvivesUrl(*name));
        Check(out.contains(QLatin1Char('"') + Key(keys) + QLatin1Char('"')));
        for (int j = 0; j < keys; ++j) Check(names.NameOf(QUrl(Key(j))) != name);
    }
    if (keys == 0) Check(out == html);
    Check(!names.NameOf(QUrl(QStringLiteral("dmpic:-1"))));
    // A second text forgets the names of the first.
    if (keys > 0) {
        names.Rewrite(QString());
        Check(!names.NameOf(QUrl(Key(0))));
    }
    return 0;
}
