#include "signin/forms/Test_info.h"

#include <QFontMetrics>
#include <QPainter>
#include <exception>
#include <vector>

#include "common/Cp1251.h"
#include "common/EventLog.h"
#include "common/Fatal.h"
#include "common/MessageSink.h"
#include "signin/forms/help.h"
#include "widgets/Artwork.h"
#include "widgets/FormLook.h"
#include "widgets/PictureButton.h"

namespace dm {

namespace {

// The captions of the left column, in the caption colour.
bool IsInfoCaption(const TInfoText& t) { return t.rgb == kInfoCaptionRgb; }

// The right edge the captions share: where the first of them, «ТИП ТЕСТИРОВАНИЯ:» at the column's
// left edge, ends.
int CaptionsRightEdge(const std::vector<TInfoText>& texts, const QFontMetrics& fm) {
    for (const TInfoText& t : texts)
        if (IsInfoCaption(t)) return t.x + fm.horizontalAdvance(t.text);
    return 0;
}

}  // namespace

TTestInfo::TTestInfo(TServices& services, const Bitmaps& bitmaps, TFormHelp* help, QWidget* parent)
    : TFixedDialog(698, 269, QStringLiteral("Информация о тесте"), parent),
      services_(services),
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

    showGroupRow_ = InfoShowsGroupRow(services_.ctx);
    if (!showGroupRow_) {
        setClientSize(width(), height() - 40);
        for (PictureButton* b : {EzRgnBtn4, EzRgnBtn2, EzRgnBtn3}) b->move(b->x(), b->y() - 40);
    }
}

void TTestInfo::Prepare() {
    data_ = {};
    services_.ctx.CaptionColumnWidth = 0;
    try {
        data_ = PrepareTestInfo(services_.taskDb, services_.ctx);
    } catch (const std::exception& e) {
        ReportError(services_.log, services_.sink, MsgKind::Plain, QString(), QString::fromUtf8(e.what()));
    }
    const QFontMetrics fm(FormFont(12, true));
    for (const std::string& name : data_.TaskSubjectNames) {
        const int w = fm.horizontalAdvance(FromCp1251(name));
        if (w > services_.ctx.CaptionColumnWidth) services_.ctx.CaptionColumnWidth = w;
    }
}

void TTestInfo::showEvent(QShowEvent* e) {
    TFixedDialog::showEvent(e);
    Prepare();
    update();
}

void TTestInfo::EzRgnBtn1Click() {
    services_.log->WriteLog(FromCp1251(services_.ctx.SessionStartMessage));
    accept();
}

// The rejection makes DefaultBeginTest return false, which normally brings the sign-in form back.
void TTestInfo::EzRgnBtn2Click() { reject(); }

void TTestInfo::EzRgnBtn3Click() {
    if (help_) help_->exec();
}

void TTestInfo::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    PaintDialogFrame(this, p, bitmaps_);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The captions end just before the value column at x0 + 160 in the form font's own metrics;
    // the substitute face is a little wider, so it is drawn slightly condensed.
    const auto font = [](bool bold) {
        QFont f = FormFont(11, bold);
        f.setStretch(93);
        return f;
    };
    const std::vector<TInfoText> texts = TestInfoTexts(services_.ctx, data_, showGroupRow_);
    const int captionsEnd = CaptionsRightEdge(texts, QFontMetrics(font(false)));
    for (const TInfoText& t : texts) {
        p.setFont(font(t.bold));
        p.setPen(QColor::fromRgb(t.rgb));
        // Leading blanks pad a caption to its column's edge in the form font; in another face they
        // do not, so every caption is set against the edge itself.
        const int x = IsInfoCaption(t) ? captionsEnd - QFontMetrics(p.font()).horizontalAdvance(t.text) : t.x;
        TextAt(p, x, t.y, t.text);
    }
}

}  // namespace dm
