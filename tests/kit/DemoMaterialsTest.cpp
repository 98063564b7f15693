// The demo's typed-answer tasks ask only for what the answer field takes: the answer kept with each task
// can be typed into the field key by key, no text asks for a decimal comma, words or a fraction, and a
// task whose answer is not recorded says so.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <string>

#include "ProgramDir.h"
#include "screen/AnswerLogic.h"

namespace {

QString ReadText(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return QString::fromUtf8(f.readAll());
}

// The text as the student reads it: tags and entities dropped, lower case.
QString Visible(const QString& html) {
    QString t = html;
    t.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    t.remove(QRegularExpression(QStringLiteral("&[a-z]+;")));
    return t.toLower();
}

// Typed into an empty field one key after the other, the whole text stays.
bool Typeable(const QString& answer) {
    dm::TypedAnswerEdit edit;
    for (QChar c : answer) {
        if (!dm::TypedKeyAccepted(edit, std::u16string(1, c.unicode()))) return false;
        edit.text.push_back(c.unicode());
        edit.cursor = static_cast<int>(edit.text.size());
    }
    return true;
}

TEST(DemoMaterials, TypedTasksAskOnlyForWhatTheFieldTakes) {
    const QString dir = QString::fromStdString(MaterialsDir("control"));
    const QJsonObject root = QJsonDocument::fromJson(ReadText(dir + "/manifest.json").toUtf8()).object();
    const QString asksTheFieldRefuses[] = {QStringLiteral("запят"), QStringLiteral("десятичн"),
                                           QStringLiteral("словами"), QStringLiteral("дроб"),
                                           QStringLiteral("букв")};
    int typed = 0;
    for (const QJsonValue& sv : root.value("tsets").toArray()) {
        const QJsonObject set = sv.toObject();
        const int type = set.value("tasktype").toInt();
        if (type != 1 && type != 6) continue;
        for (const QJsonValue& vv : set.value("variants").toArray()) {
            const QJsonObject v = vv.toObject();
            const QString file = v.value("html").toString();
            SCOPED_TRACE(file.toStdString());
            const QString text = Visible(ReadText(dir + "/" + file));
            for (const QString& word : asksTheFieldRefuses)
                EXPECT_FALSE(text.contains(word)) << word.toStdString();
            EXPECT_TRUE(text.contains(QStringLiteral("целым числом")));
            if (type == 1) {
                EXPECT_TRUE(text.contains(QStringLiteral("не сохраняется")));
            }
            for (const QJsonValue& av : v.value("answers").toArray()) {
                const QString answer = av.toObject().value("text").toString();
                EXPECT_TRUE(Typeable(answer)) << answer.toStdString();
            }
            ++typed;
        }
    }
    EXPECT_EQ(typed, 12) << "six typed-answer sets of two variants";
}

}  // namespace
