#include "signin/forms/enter.h"

#include <QLineEdit>
#include <QPainter>

#include "signin/forms/EnterAttempt.h"
#include "widgets/Artwork.h"
#include "widgets/FormLook.h"
#include "widgets/PictureButton.h"

namespace dm {
namespace {

const QColor kFormColour(221, 230, 247);
const QColor kShadow(202, 208, 228);
const QColor kOutline(51, 102, 153);

QLineEdit* FlatEdit(QWidget* parent, int x, int y, int w, int h) {
    auto* e = new QLineEdit(parent);
    e->setGeometry(x, y, w, h);
    e->setFrame(false);
    e->setFont(FormFont(8));
    e->setTextMargins(1, 0, 1, 0);
    e->setStyleSheet(
        QStringLiteral("QLineEdit { background: white; color: black; border: 1px solid #7a8fb8; "
                       "padding: 0px; lineedit-password-character: 42; }"));
    return e;
}

}  // namespace

TFormEnter::TFormEnter(TServices& services, const Bitmaps& bitmaps, QWidget* parent)
    : TFixedDialog(395, 235, QString(), parent), services_(services), bitmaps_(bitmaps) {
    setRefuseClose(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kFormColour);
    setPalette(pal);
    setAutoFillBackground(true);

    login = FlatEdit(this, 268, 96, 115, 19);
    login->setObjectName(QStringLiteral("login"));
    pass = FlatEdit(this, 268, 133, 115, 19);
    pass->setObjectName(QStringLiteral("pass"));
    pass->setEchoMode(QLineEdit::Password);
    login->setText(QStringLiteral("Логин"));
    pass->setText(QStringLiteral("Пароль"));
    setTabOrder(login, pass);

    EzRgnBtn1 = new PictureButton(this);
    EzRgnBtn1->setObjectName(QStringLiteral("EzRgnBtn1"));
    EzRgnBtn1->setPicture(art::ButtonCancel());
    EzRgnBtn1->setGeometry(199, 193, 82, 25);
    EzRgnBtn1->setText(QStringLiteral("Отмена"));
    EzRgnBtn1->setCaptionVisible(false);
    EzRgnBtn2 = new PictureButton(this);
    EzRgnBtn2->setObjectName(QStringLiteral("EzRgnBtn2"));
    EzRgnBtn2->setPicture(art::ButtonProceed());
    EzRgnBtn2->setGeometry(295, 193, 82, 25);
    EzRgnBtn2->setText(QStringLiteral("Далее"));
    EzRgnBtn2->setCaptionVisible(false);

    connect(EzRgnBtn1, &QAbstractButton::clicked, this, &TFormEnter::EzRgnBtn1Click);
    connect(EzRgnBtn2, &QAbstractButton::clicked, this, &TFormEnter::EzRgnBtn2Click);
    // Enter in either field acts as "Далее".
    connect(login, &QLineEdit::returnPressed, this, &TFormEnter::EzRgnBtn2Click);
    connect(pass, &QLineEdit::returnPressed, this, &TFormEnter::EzRgnBtn2Click);
}

void TFormEnter::showEvent(QShowEvent* e) {
    TFixedDialog::showEvent(e);
    login->clear();
    pass->clear();
    login->setFocus();
}

void TFormEnter::EzRgnBtn2Click() {
    if (busy_) return;  // a message box of this attempt is still open
    busy_ = true;
    QString shown;
    TSignIn core{SignInEnv(services_)};
    const TEnterOutcome o = core.EnterNext(login->text(), pass->text(), &shown);
    busy_ = false;
    if (!shown.isNull()) login->setText(shown);
    FinishAttempt(*this, o, [this] { EzRgnBtn1Click(); });
}

void TFormEnter::EzRgnBtn1Click() {
    SignInEnv env(services_);
    RunExitPath(env);
    done(QDialog::Rejected);
}

void TFormEnter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int W = width(), H = height();
    p.fillRect(rect(), kFormColour);
    // A QRect built from two points includes both, so at width 395 the shadow reaches column 394,
    // five past the box, which ends at 389.
    p.fillRect(QRect(QPoint(5, 5), QPoint(W - 1, 28)), kShadow);
    p.fillRect(QRect(QPoint(5, 30), QPoint(W - 1, H - 1)), kShadow);
    p.setPen(kOutline);
    // OutlineRect fills with this brush, so the boxes cover the shadows except along their right
    // and bottom edges. Painting the shadows later would hide parts of the boxes.
    p.setBrush(kFormColour);
    OutlineRect(p, 0, 0, W - 5, 25);
    OutlineRect(p, 0, 27, W - 5, H - 5);
    p.setBrush(Qt::NoBrush);
    const Bitmaps& bm = bitmaps_;
    if (!bm.Image13Bitmap.isNull()) TileBitmap(p, 1, 1, W - 6, 23, bm.Image13Bitmap);
    if (!bm.Image12Bitmap.isNull())
        TileBitmap(p, 265, bm.Image1Bitmap.height() + 4, W - 6, H - 6, bm.Image12Bitmap);
    if (!bm.Image8Bitmap.isNull()) TileBitmap(p, 1, H - 206, 265, H - 6, bm.Image8Bitmap);

    p.setFont(FormFont(10, true));
    p.setPen(Qt::white);
    TextAt(p, 15, 5, QStringLiteral("Контрольное тестирование (режим off-line)"));
    p.setPen(Qt::black);
    TextAt(p, 210, 97, QStringLiteral("Логин:"));
    TextAt(p, 198, 135, QStringLiteral("Пароль:"));
}

}  // namespace dm
