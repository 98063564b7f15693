#include "signin/forms/help.h"

#include <QPainter>

#include "widgets/Artwork.h"
#include "widgets/FormLook.h"
#include "widgets/PictureButton.h"

namespace dm {

TFormHelp::TFormHelp(const Bitmaps& bitmaps, QWidget* parent)
    : TFixedDialog(511, 448, QStringLiteral("Помощь"), parent), bitmaps_(bitmaps) {
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(221, 230, 247));
    setPalette(pal);
    setAttribute(Qt::WA_OpaquePaintEvent);

    // Samples look like the testing screen's buttons but take no input.
    auto sample = [this](const char* name, const QPixmap& pm, int x, int y) {
        auto* b = new PictureButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setPicture(pm);
        b->move(x, y);
        b->setCaptionVisible(false);
        b->setAttribute(Qt::WA_TransparentForMouseEvents);
        b->setCursor(Qt::ArrowCursor);
        return b;
    };
    using art::NavKind;
    EzRgnBtn2 = sample("EzRgnBtn2", art::NavButton(NavKind::Answered), 24, 85);
    EzRgnBtn3 = sample("EzRgnBtn3", art::NavButton(NavKind::Current), 46, 85);
    EzRgnBtn4 = sample("EzRgnBtn4", art::NavButton(NavKind::Unanswered), 68, 85);
    EzRgnBtn5 = sample("EzRgnBtn5", art::ButtonPrev(), 24, 113);
    EzRgnBtn6 = sample("EzRgnBtn6", art::ButtonNext(), 144, 113);
    EzRgnBtn9 = sample("EzRgnBtn9", art::NavButton(NavKind::Unanswered), 24, 243);
    EzRgnBtn7 = sample("EzRgnBtn7", art::NavButton(NavKind::Answered), 24, 267);
    EzRgnBtn8 = sample("EzRgnBtn8", art::NavButton(NavKind::Current), 24, 291);
    EzRgnBtn11 = sample("EzRgnBtn11", art::ButtonEnd(), 23, 360);

    EzRgnBtn1 = new PictureButton(this);
    EzRgnBtn1->setObjectName(QStringLiteral("EzRgnBtn1"));
    EzRgnBtn1->setPicture(art::ButtonOkRules());
    EzRgnBtn1->setGeometry(414, 407, 82, 25);
    EzRgnBtn1->setText(QStringLiteral("OK"));
    EzRgnBtn1->setCaptionVisible(false);
    connect(EzRgnBtn1, &QAbstractButton::clicked, this, &TFormHelp::EzRgnBtn1Click);
}

void TFormHelp::showEvent(QShowEvent* e) {
    const std::pair<PictureButton*, const char*> numbers[] = {{EzRgnBtn2, "3"}, {EzRgnBtn3, "4"},
                                                              {EzRgnBtn4, "5"}, {EzRgnBtn9, "5"},
                                                              {EzRgnBtn7, "3"}, {EzRgnBtn8, "4"}};
    for (const auto& [b, text] : numbers) {
        b->setText(QString::fromLatin1(text));
        b->setCaptionColor(Qt::white);
        b->setCaptionVisible(true);
    }
    TFixedDialog::showEvent(e);
}

void TFormHelp::EzRgnBtn1Click() { accept(); }

void TFormHelp::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    PaintDialogFrame(this, p, bitmaps_);
    p.setFont(FormFont(10, true));
    p.setPen(Qt::white);
    TextAt(p, 15, 5, QStringLiteral("Правила тестирования"));

    p.setPen(Qt::black);
    struct Line {
        int x, y;
        const char* text;
        bool bold;
    };
    // Positions follow the samples: the line at (100, 88) explains the number buttons at y 85, and
    // those at y 111 and 123 the previous and next buttons at y 113.
    static const Line lines[] = {
        {20, 45, "1. Для перехода между заданиями используйте панель навигации:", true},
        {100, 88, "- переход к конкретному заданию,", false},
        {270, 111, "- переход к предыдущему", false},
        {280, 123, "или следующему заданию ", false},
        {20, 165, "2. Задания можно выполнять в произвольном порядке.", true},
        {37, 180, "Можно изменять ранее данные ответы.", true},
        {20, 215, "3. Цветовые обозначения кнопок с номерами заданий:  ", true},
        {60, 243, "- ответ ещё не дан (светло-синий)", false},
        {60, 267, "- ответ на задание уже дан (темно-синий)", false},
        {60, 291, "- текущее задание (красный)", false},
        {20, 330, "4.   По окончанию тестирования необходимо нажать кнопку:  ", true},
    };
    for (const Line& l : lines) {
        // Set for each line, because bold and plain lines are mixed in the table.
        p.setFont(TahomaFont(10, l.bold));
        // The table holds Cyrillic as UTF-8 bytes, which a Latin-1 conversion would garble.
        TextAt(p, l.x, l.y, QString::fromUtf8(l.text));
    }
}

}  // namespace dm
