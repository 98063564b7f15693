#include "signin/forms/enterdemo.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <exception>

#include "common/Cp1251.h"
#include "common/Fatal.h"
#include "common/MessageSink.h"
#include "signin/forms/EnterAttempt.h"
#include "widgets/Artwork.h"
#include "widgets/FormLook.h"
#include "widgets/PictureButton.h"

namespace dm {
namespace {

const QColor kOutline(51, 102, 153);

}  // namespace

TFormEnterDemo::TFormEnterDemo(TServices& services, const Bitmaps& bitmaps, QWidget* parent)
    : TFixedDialog(517, 366, QStringLiteral("Репетиционное тестирование"), parent),
      services_(services),
      bitmaps_(bitmaps) {
    setRefuseClose(true);
    try {
        lists_ = LoadRehearsalLists(services.taskDb, services.ctx.PimDbType);
    } catch (const std::exception& e) {
        ReportError(services.log, services.sink, MsgKind::Plain, QString(), QString::fromUtf8(e.what()));
    }

    login = new QLineEdit(this);
    login->setObjectName(QStringLiteral("login"));
    login->setGeometry(144, 120, 362, 19);
    login->setMaxLength(40);
    login->setFrame(false);
    login->setStyleSheet(
        QStringLiteral("QLineEdit { background: white; border: 1px solid #7a8fb8; padding: 0px; }"));
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setGeometry(144, 45, 362, 21);
    ComboBox1->setMaxVisibleItems(10);
    ComboBox2 = new QComboBox(this);
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    ComboBox2->setGeometry(144, 83, 361, 21);
    ComboBox2->setMaxVisibleItems(20);
    for (const std::string& s : lists_.SpecItems) ComboBox1->addItem(FromCp1251(s));
    for (const std::string& s : lists_.SubjItems) ComboBox2->addItem(FromCp1251(s));
    ComboBox1->setCurrentIndex(-1);
    ComboBox2->setCurrentIndex(-1);
    for (QWidget* w :
         {static_cast<QWidget*>(login), static_cast<QWidget*>(ComboBox1), static_cast<QWidget*>(ComboBox2)})
        w->setFont(FormFont(8));
    setTabOrder(login, ComboBox1);
    setTabOrder(ComboBox1, ComboBox2);
    // A typed double quote becomes an apostrophe.
    connect(login, &QLineEdit::textEdited, this, [this](const QString& t) {
        if (!t.contains(QLatin1Char('"'))) return;
        const int pos = login->cursorPosition();
        QString fixed = t;
        fixed.replace(QLatin1Char('"'), QLatin1Char('\''));
        login->setText(fixed);
        login->setCursorPosition(pos);
    });

    EzRgnBtn1 = new PictureButton(this);
    EzRgnBtn1->setObjectName(QStringLiteral("EzRgnBtn1"));
    EzRgnBtn1->setPicture(art::ButtonCancel());
    EzRgnBtn1->setGeometry(319, 158, 82, 25);
    EzRgnBtn1->setText(QStringLiteral("Отмена"));
    EzRgnBtn1->setCaptionVisible(false);
    EzRgnBtn2 = new PictureButton(this);
    EzRgnBtn2->setObjectName(QStringLiteral("EzRgnBtn2"));
    EzRgnBtn2->setPicture(art::ButtonProceed());
    EzRgnBtn2->setGeometry(415, 158, 82, 25);
    EzRgnBtn2->setText(QStringLiteral("Далее"));
    EzRgnBtn2->setCaptionVisible(false);
    connect(EzRgnBtn1, &QAbstractButton::clicked, this, &TFormEnterDemo::EzRgnBtn1Click);
    connect(EzRgnBtn2, &QAbstractButton::clicked, this, &TFormEnterDemo::EzRgnBtn2Click);
}

void TFormEnterDemo::showEvent(QShowEvent* e) {
    TFixedDialog::showEvent(e);
    login->clear();
    ComboBox1->setFocus();
}

void TFormEnterDemo::EzRgnBtn2Click() {
    if (busy_) return;
    busy_ = true;
    TRehearsalEntry entry(SignInEnv(services_), lists_);
    const TEnterOutcome o =
        entry.EnterNext(ComboBox1->currentIndex(), ComboBox2->currentIndex(), login->text());
    busy_ = false;
    FinishAttempt(*this, o, [this] { EzRgnBtn1Click(); });
}

void TFormEnterDemo::EzRgnBtn1Click() {
    SignInEnv env(services_);
    RunExitPath(env);
    done(QDialog::Rejected);
}

void TFormEnterDemo::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Button));
    PaintDialogFrame(this, p, bitmaps_);
    p.setFont(FormFont(10, true));
    p.setPen(Qt::white);
    TextAt(p, 15, 5, QStringLiteral("Репетиционное тестирование"));
    p.setPen(Qt::black);
    TextAt(p, 15, 46, QStringLiteral("Специальность:"));
    TextAt(p, 15, 84, QStringLiteral("Дисциплина*:"));
    TextAt(p, 15, 124, QStringLiteral("ФИО:"));

    const int W = width();
    // The band and its outline go down before the note, whose five lines sit on top of them. At
    // width 517 the outline covers columns 5 to 506 and rows 200 to 299.
    if (!bitmaps_.Image3Bitmap.isNull()) TileBitmap(p, 5, 200, W - 10, 300, bitmaps_.Image3Bitmap);
    p.setPen(kOutline);
    p.setBrush(Qt::NoBrush);
    OutlineRect(p, 5, 200, W - 10, 300);

    p.setFont(FormFont(8));
    p.setPen(Qt::black);
    TextAt(p, 11, 210,
           QStringLiteral("* Обратите, пожалуйста, внимание на то, что дисциплины, имеющие одинаковое "));
    TextAt(p, 15, 225,
           QStringLiteral("содержание ГОС, объединены под общим названием, например: дисциплины"));
    TextAt(
        p, 15, 240,
        QStringLiteral("\"Экономика\", \"Экономическая теория\" из цикла ГСЭ- под названием \"Экономика\","));
    TextAt(
        p, 15, 255,
        QStringLiteral("дисциплины \"Биология\", \"Общая биология\" и \"Биология с основами экологии\" -"));
    TextAt(p, 15, 270, QStringLiteral("под названием \"Биология\" и т.д."));
}

}  // namespace dm
