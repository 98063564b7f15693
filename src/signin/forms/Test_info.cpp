#include "signin/forms/Test_info.h"

#include <QFontMetrics>
#include <QPainter>
#include <exception>

#include "app/forms/Artwork.h"
#include "app/forms/MainForm.h"
#include "common/Cp1251.h"
#include "common/EventLog.h"
#include "common/MessageSink.h"
#include "signin/forms/help.h"
#include "widgets/PictureButton.h"

namespace dm {

TTestInfo::TTestInfo(SignInEnv env, const Bitmaps& bitmaps, TFormHelp* help, QWidget* parent)
    : TSignInDialog(698, 269, QStringLiteral("Информация о тесте"), parent),
      env_(env),
      bitmaps_(bitmaps),
      help_(help) {
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(221, 230, 247));
    setPalette(pal);

    auto button = [this](const char* name, const QPixmap& pm, int x, const QString& caption) {
        auto* b = new PictureButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setPicture(pm);
        b->setGeometry(x, 227, pm.width(), pm.height());
        b->setText(caption);
        b->setCaptionVisible(false);
        return b;
    };
    EzRgnBtn4 = button("EzRgnBtn4", art::ButtonStartTest(), 519, QStringLiteral("Начать тестирование"));
    EzRgnBtn2 = button("EzRgnBtn2", art::ButtonCancel(), 423, QStringLiteral("Отмена"));
    EzRgnBtn3 = button("EzRgnBtn3", art::ButtonHelpRules(), 22, QStringLiteral("Помощь"));
    connect(EzRgnBtn4, &QAbstractButton::clicked, this, &TTestInfo::EzRgnBtn1Click);
    connect(EzRgnBtn2, &QAbstractButton::clicked, this, &TTestInfo::EzRgnBtn2Click);
    connect(EzRgnBtn3, &QAbstractButton::clicked, this, &TTestInfo::EzRgnBtn3Click);

    showGroupRow_ = InfoShowsGroupRow(env_.ctx);
    if (!showGroupRow_) {
        setClientSize(width(), height() - 40);
        for (PictureButton* b : {EzRgnBtn4, EzRgnBtn2, EzRgnBtn3}) b->move(b->x(), b->y() - 40);
    }
}

void TTestInfo::Prepare() {
    data_ = {};
    env_.ctx.CaptionColumnWidth = 0;
    try {
        data_ = PrepareTestInfo(env_.taskDb, env_.ctx);
    } catch (const std::exception& e) {
        env_.sink->show(MsgKind::Plain, QString(), QString::fromUtf8(e.what()), MsgButtons::Ok);
    }
    const QFontMetrics fm(FormFont(12, true));
    for (const std::string& name : data_.TaskSubjectNames) {
        const int w = fm.horizontalAdvance(FromCp1251(name));
        if (w > env_.ctx.CaptionColumnWidth) env_.ctx.CaptionColumnWidth = w;
    }
}

void TTestInfo::showEvent(QShowEvent* e) {
    TSignInDialog::showEvent(e);
    Prepare();
    update();
}

void TTestInfo::EzRgnBtn1Click() {
    env_.log->WriteLog(FromCp1251(env_.ctx.SessionStartMessage));
    accept();
}

void TTestInfo::EzRgnBtn2Click() { reject(); }

void TTestInfo::EzRgnBtn3Click() {
    if (help_) help_->exec();
}

void TTestInfo::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    PaintDialogFrame(this, p, bitmaps_);
    p.setRenderHint(QPainter::TextAntialiasing);
    for (const TInfoText& t : TestInfoTexts(env_.ctx, data_, showGroupRow_)) {
        // The captions end just before the value column at x0 + 160 in the form font's own metrics;
        // the substitute face is a little wider, so it is drawn slightly condensed.
        QFont f = FormFont(11, t.bold);
        f.setStretch(93);
        p.setFont(f);
        p.setPen(QColor::fromRgb(t.rgb));
        TextAt(p, t.x, t.y, t.text);
    }
}

}  // namespace dm
