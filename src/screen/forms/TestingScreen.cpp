/*
 * Builds the test's controls once as hidden children of the host, places them by the host's size
 * when a test is shown, and paints the bars and captions that are drawn on the host itself. During
 * assembly the progress bar is placed first, then given its range and advanced; the navigation
 * buttons must be generated before InitMainWindowObjects, which counts them and shows the first
 * task. Placement and Paint both take the panel's lift from PresentLayout, so the command row and
 * the painted band move together. Hiding the screen keeps its controls for the next test.
 */
#include "screen/forms/TestingScreen.h"

#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>

#include "common/Cp1251.h"
#include "common/SessionContext.h"
#include "screen/NavLayout.h"
#include "screen/forms/NavigationPanel.h"
#include "screen/forms/TaskPresenter.h"
#include "widgets/Artwork.h"
#include "widgets/Decoration.h"
#include "widgets/FillOutline.h"
#include "widgets/FitText.h"
#include "widgets/FormLook.h"
#include "widgets/GlyphCheckBox.h"
#include "widgets/HtmlView.h"
#include "widgets/PictureButton.h"
#include "widgets/PlainScrollBars.h"

namespace dm {

namespace {

const QColor kBarOutline(0x33, 0x66, 0x99);

// The one-pixel outline of (left, top, right, bottom), right and bottom exclusive.
void Outline(QPainter& p, int left, int top, int right, int bottom, const QColor& c) {
    // QRect built from two points includes both corners, hence the minus one: left 17 and right
    // 100 cover pixels 17 to 99.
    FillOutline(p, QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)), c);
}

QFont PixelFont(int px, bool bold) {
    QFont f = FormFont(8, bold);
    // The pixel size replaces the 8 points given above, so the text keeps its height in the
    // fixed-size panels at different screen resolutions.
    f.setPixelSize(px);
    return f;
}

QFrame* Panel(QWidget* parent, const char* name, int w, int h) {
    auto* f = new QFrame(parent);
    f->setObjectName(QString::fromLatin1(name));
    f->setFrameShape(QFrame::Box);
    f->setLineWidth(1);
    // The rule is tied to the object name because QLabel is itself a QFrame: a plain QFrame rule
    // would put a border round the captions inside the panel too.
    f->setStyleSheet(QStringLiteral("QFrame#%1 { background: white; border: 1px solid #7F9DB9; }")
                         .arg(QString::fromLatin1(name)));
    f->resize(w, h);
    f->hide();
    return f;
}

QLabel* Caption(QWidget* parent, const char* name, const QString& text, const QFont& font, const QColor& c) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setFont(font);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, c);
    l->setPalette(pal);
    l->setAttribute(Qt::WA_TranslucentBackground);
    return l;
}

}  // namespace

QFont ViewerFont() {
    // A static initialiser runs once, however many viewers ask for the font. insertSubstitutions
    // appends to the family's list, so repeated calls would lengthen it.
    static const bool substituted = [] {
        QFont::insertSubstitutions(QStringLiteral("Times New Roman"),
                                   {QStringLiteral("Liberation Serif"), QStringLiteral("DejaVu Serif")});
        return true;
    }();
    (void)substituted;
    QFont f(QStringLiteral("Times New Roman"));
    f.setPointSize(12);
    return f;
}

TestingScreen::TestingScreen(TServices& services, QWidget& host, const Bitmaps& bitmaps, TTestModel& model,
                             TImageCache& cache)
    : QObject(&host), services_(services), host_(host), bitmaps_(bitmaps), model_(model), cache_(cache) {
    // The controls come first, so that the navigation panel and the presenter receive a screen
    // whose control pointers are already set.
    buildControls();
    nav_ = std::make_unique<NavigationPanel>(*this);
    presenter_ = std::make_unique<TaskPresenter>(*this);
    // presenter_ is looked up at the click. TTestSession later puts its own handler in place of
    // this one.
    nav_->onClick = [this](QObject* sender) { presenter_->LabelOnClickQuestions(sender); };
}

// Defined where NavigationPanel and TaskPresenter are complete types, which their deletion needs.
TestingScreen::~TestingScreen() = default;

void TestingScreen::buildControls() {
    QWidget* w = &host_;

    auto hidden = [w](const QPixmap& pm, const char* name) {
        auto* b = new PictureButton(w);
        b->setObjectName(QString::fromLatin1(name));
        b->setPicture(pm);
        b->setCaptionVisible(false);
        b->hide();
        return b;
    };
    ButtonPrev = hidden(art::ButtonPrev(), "ButtonPrev");
    ButtonNext = hidden(art::ButtonNext(), "ButtonNext");
    ButtonEnd = hidden(art::ButtonEnd(), "ButtonEnd");
    btnHelp = hidden(art::ButtonHelp(), "btnHelp");
    Clock = hidden(art::Clock(), "Clock");
    // InitMainWindowObjects neither places nor shows these four picture holders, and
    // HideTestingScreen leaves them out, so they stay hidden as made here.
    EzRgnBtnDefault = hidden(art::NavButton(art::NavKind::Unanswered), "EzRgnBtnDefault");
    EzRgnBtnAnswer = hidden(art::NavButton(art::NavKind::Answered), "EzRgnBtnAnswer");
    EzRgnBtnCurrent = hidden(art::NavButton(art::NavKind::Current), "EzRgnBtnCurrent");
    EzRgnBtnType4 = hidden(art::RankButton(), "EzRgnBtnType4");
    ButtonEnd->setText(QStringLiteral("Завершить"));
    ButtonNext->setText(QStringLiteral("Следующий"));
    ButtonPrev->setText(QStringLiteral("Предыдущий"));

    ScrollBoxTask = new QScrollArea(w);
    ScrollBoxTask->setObjectName(QStringLiteral("ScrollBoxTask"));
    ScrollBoxTask->setFrameShape(QFrame::NoFrame);
    ScrollBoxTask->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ScrollBoxTask->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The task view is stretched to the viewport and both bars of this area are off, so scrolling
    // a long text is left to the view itself.
    ScrollBoxTask->setWidgetResizable(true);
    // White by palette, not by a style sheet: a sheet would route every style call of the task view
    // and its scroll bars, at every display, through the sheet's rules.
    QPalette white = ScrollBoxTask->palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::Base, Qt::white);
    ScrollBoxTask->setPalette(white);
    ScrollBoxTask->setAutoFillBackground(true);
    ScrollBoxTask->viewport()->setAutoFillBackground(true);
    // Made without a parent: setWidget below hands it to the scroll area, which then owns it.
    Questions = new HtmlView;
    Questions->setObjectName(QStringLiteral("Questions"));
    Questions->setSelectable(true);
    Questions->setFont(ViewerFont());
    Questions->setImageRequest(
        [this](const QString& name, bool* found) { return ImageRequest(name, found); });
    Questions->setPictures(&pictures_);
    ScrollBoxTask->setWidget(Questions);
    ScrollBoxTask->hide();

    ScrollBoxAnswers = new QScrollArea(w);
    ScrollBoxAnswers->setObjectName(QStringLiteral("ScrollBoxAnswers"));
    ScrollBoxAnswers->setFrameShape(QFrame::NoFrame);
    ScrollBoxAnswers->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The bar appears when the content is taller than the area and then takes width from the
    // viewport; TaskPresenter lays the controls out again for what is left.
    ScrollBoxAnswers->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ScrollBoxAnswers->verticalScrollBar()->setSingleStep(15);
    UsePlainScrollBars(*ScrollBoxAnswers);
    // Unlike the task view, the answer content keeps the size it is given, so it can grow taller
    // than the viewport and scroll. Its size must therefore be set in code.
    ScrollBoxAnswers->setWidgetResizable(false);
    ScrollBoxAnswers->setPalette(white);
    ScrollBoxAnswers->viewport()->setAutoFillBackground(true);
    AnswerArea = new QWidget;
    AnswerArea->setObjectName(QStringLiteral("AnswerArea"));
    AnswerArea->setPalette(white);
    AnswerArea->setAutoFillBackground(true);
    ScrollBoxAnswers->setWidget(AnswerArea);
    ScrollBoxAnswers->hide();

    const QColor silver(0xC0, 0xC0, 0xC0);
    timer = Panel(w, "timer", 61, 25);
    LabelMin = Caption(timer, "LabelMin", QStringLiteral("00"), PixelFont(15, false), silver);
    Label9 = Caption(timer, "Label9", QStringLiteral(":"), PixelFont(15, false), silver);
    LabelSek = Caption(timer, "LabelSek", QStringLiteral("00"), PixelFont(15, false), silver);
    for (QLabel* l : {LabelMin, Label9, LabelSek}) l->setFixedHeight(19);
    LabelMin->move(10, 3);
    Label9->move(29, 3);
    LabelSek->move(36, 3);

    bg_field_answ = Panel(w, "bg_field_answ", 99, 25);
    Label3 = Caption(bg_field_answ, "Label3", QString(), PixelFont(15, true), Qt::black);
    Label3->setAlignment(Qt::AlignCenter);
    // Leaves the panel's one-pixel border free: 1 + 97 + 1 = 99 across and 1 + 23 + 1 = 25 down.
    // Label6 fits its wider panel in the same way.
    Label3->setGeometry(1, 1, 97, 23);
    bg_field_quiz = Panel(w, "bg_field_quiz", 145, 25);
    Label6 =
        Caption(bg_field_quiz, "Label6", QStringLiteral("Дано ответов: 0"), PixelFont(15, true), Qt::black);
    Label6->setAlignment(Qt::AlignCenter);
    Label6->setGeometry(1, 1, 143, 23);

    ProgressBar2 = new QProgressBar(w);
    ProgressBar2->setObjectName(QStringLiteral("ProgressBar2"));
    ProgressBar2->setTextVisible(false);
    ProgressBar2->resize(300, 17);
    ProgressBar2->hide();
    WaitText = Caption(w, "WaitText", QStringLiteral("Ждите! Идет формирование теста"), FormFont(12, true),
                       Qt::black);
    WaitText->adjustSize();
    WaitText->hide();

    // Like the picture holders above, the two check boxes are given their glyphs but are not
    // placed or shown here.
    glCheckBox3 = new GlyphCheckBox(w);
    glCheckBox3->setObjectName(QStringLiteral("glCheckBox3"));
    glCheckBox3->setGlyph(GlyphCheckBox::Glyph::Off, art::RoundGlyph(false));
    glCheckBox3->setGlyph(GlyphCheckBox::Glyph::On, art::RoundGlyph(true));
    glCheckBox3->hide();
    glCheckBox4 = new GlyphCheckBox(w);
    glCheckBox4->setObjectName(QStringLiteral("glCheckBox4"));
    glCheckBox4->setGlyph(GlyphCheckBox::Glyph::Off, art::SquareGlyph(false));
    glCheckBox4->setGlyph(GlyphCheckBox::Glyph::On, art::SquareGlyph(true));
    glCheckBox4->hide();
}

QByteArray TestingScreen::ImageRequest(const QString& name, bool* found) const {
    // The cache is looked up by the name in code page 1251, so the Unicode name of the view is
    // converted first. found must point to a bool; it tells a missing picture from one whose data
    // is empty, since both return an empty array.
    const QByteArray* stream = CachedImageStream(cache_, ToCp1251(name));
    *found = stream != nullptr;
    return stream ? *stream : QByteArray();
}

void TestingScreen::ShowProgressCentred() {
    ProgressBar2->move((host_.width() - ProgressBar2->width()) / 2,
                       (host_.height() - ProgressBar2->height()) / 2);
    ProgressBar2->show();
    // repaint draws at once, while an ordinary update would wait for the event loop, which may not
    // run again until a long step is over.
    ProgressBar2->repaint();
}

void TestingScreen::BeginProgress(int maximum) {
    // The text is placed from the bar's position, so ShowProgressCentred has to run before this.
    WaitText->move(ProgressBar2->x() + 30, ProgressBar2->y() - 20);
    WaitText->show();
    WaitText->raise();
    WaitText->repaint();
    // The range goes first because QProgressBar ignores a value outside its current range. The bar
    // is reused between tests, so its value is put back to 0 before the first step.
    ProgressBar2->setRange(0, maximum);
    ProgressBar2->setValue(0);
    SetProgress(1);
}

void TestingScreen::SetProgress(int position) {
    ProgressBar2->setValue(position);
    ProgressBar2->repaint();
}

void TestingScreen::ResetCountdownCaptions() {
    LabelSek->setText(QStringLiteral("00"));
    LabelMin->setText(QStringLiteral("00"));
}

void TestingScreen::SetCounterText(QLabel* counter, const QString& text) {
    // Most displays leave the count as it was: the fit is measured again only when the text or the
    // label's width changes.
    static const char* const kFittedWidth = "dmFittedWidth";
    // A label not yet fitted has no such property, which reads as 0, so its first call with a
    // positive width goes on to measure even when the text is equal.
    if (counter->text() == text && counter->property(kFittedWidth).toInt() == counter->width()) return;
    // The fit starts from the full font, not from the label's present one, so a short text
    // following a long one gets its normal width back.
    const QFont font = CondensedToFit(PixelFont(15, true), text, counter->width() - 2 * kCounterMargin);
    if (counter->font() != font) counter->setFont(font);
    counter->setText(text);
    counter->setProperty(kFittedWidth, counter->width());
}

void TestingScreen::GenerateLabels() { nav_->GenerateLabels(); }

// Turns the assembled test into the visible screen. The order matters: the areas need their
// geometry before the answer content takes the viewport's size, and the first task is displayed
// last, when its surroundings are in place.
void TestingScreen::InitMainWindowObjects() {
    TSessionContext& ctx = services_.ctx;
    const int W = host_.width();
    const int H = host_.height();
    const int top = ctx.TopOffset + 66;
    const int half = W / 2;
    // A panel too tall for its band stands higher: the command row with it, the areas shorter.
    const int lift = nav_->PresentLayout().Lift;

    ProgressBar2->hide();
    WaitText->hide();
    ctx.Run.Phase = RunPhase::Shown;

    // With H = 768, TopOffset 0 and no lift the areas run from 66 for 535 pixels to 601, and the
    // command row stands at 631. TopOffset shortens them from above and lift from below, so the
    // gap of 30 to the row stays.
    const int areaHeight = H - 233 - ctx.TopOffset - lift;
    ScrollBoxTask->setGeometry(17, top, half - 34, areaHeight);
    ScrollBoxTask->show();
    // Measured from the right edge so that the margin there is 17 for odd widths too: W = 1025
    // gives half = 512, a left edge of 530, a width of 478 and an end at 1008.
    ScrollBoxAnswers->setGeometry(W - half + 17, top, half - 34, areaHeight);
    ScrollBoxAnswers->show();
    // The scroll area does not resize its content, so this gives the first task an area exactly as
    // large as the viewport.
    AnswerArea->resize(ScrollBoxAnswers->viewport()->size());
    host_.repaint();

    timer->move(W - timer->width() - 67, H - 87);
    timer->show();
    timer->raise();
    Clock->move(W - Clock->width() - 17, timer->y() - 7);
    Clock->show();

    const int row = H - 137 - lift;
    PictureButton* help = btnHelp;
    PictureButton* end = ButtonEnd;
    PictureButton* prev = ButtonPrev;
    PictureButton* next = ButtonNext;
    // The row is built from both ends with 17 pixels at the edges and 10 between neighbours; the
    // offsets 27, 37 and 47 are that margin plus one, two and three gaps. A picture of another
    // width shifts its neighbours along.
    help->move(W - help->width() - end->width() - 27, row);
    end->move(W - end->width() - 17, row);
    prev->move(17, row);
    next->move(prev->width() + 27, row);
    bg_field_answ->move(prev->width() + next->width() + 37, row);
    bg_field_quiz->move(prev->width() + next->width() + bg_field_answ->width() + 47, row);
    for (QWidget* c : std::initializer_list<QWidget*>{help, end, prev, next, bg_field_answ, bg_field_quiz})
        c->show();

    // The count is that of the generated buttons, so GenerateLabels must have run for this test.
    SetCounterText(Label3, QStringLiteral("Заданий: %1").arg(nav_->buttons().size()));
    nav_->ShowAll();
    // Nothing overlaps the two areas; above the many navigation buttons, the paint of every move need
    // not clip them against those buttons.
    ScrollBoxTask->raise();
    ScrollBoxAnswers->raise();
    model_.CurrentPos = 0;
    // The host is not a picture button with a tag, so the presenter shows the task at CurrentPos,
    // which was set to 0 just above. The session guard runs there first and may stop the display.
    presenter_->LabelOnClick(&host_);
}

// The progress bar and its text are in the list too, because a refused start can come here before
// InitMainWindowObjects has hidden them.
void TestingScreen::HideTestingScreen() {
    for (QWidget* c : std::initializer_list<QWidget*>{ScrollBoxTask, ScrollBoxAnswers, timer, bg_field_answ,
                                                      bg_field_quiz, ProgressBar2, WaitText, Clock, btnHelp,
                                                      ButtonEnd, ButtonPrev, ButtonNext})
        c->hide();
    nav_->HideAll();
}

// The left title bar, where Paint writes the task number. Both corners are inclusive, so the
// rectangle reaches one pixel further right and down than the painted outline.
QRect TestingScreen::TaskTitleRect() const {
    const int T = services_.ctx.TopOffset;
    return QRect(QPoint(17, T + 40), QPoint(host_.width() / 2 - 17, T + 65));
}

// Draws in the host's coordinates from its present size, repeating the margins of
// InitMainWindowObjects; a change to the 17-pixel margins or to the band must be made in both.
void TestingScreen::Paint(QPainter& p) {
    const TSessionContext& ctx = services_.ctx;
    const Bitmaps& bm = bitmaps_;
    const int W = host_.width();
    const int H = host_.height();
    const int T = ctx.TopOffset;
    const int half = W / 2;

    // The name bar stands at a fixed height and does not follow TopOffset. The title bars start at
    // T + 40, so they clear its lower edge of 69 when TopOffset is at least 29.
    if (ctx.ActMode == "ko" && InClip(p, QRect(QPoint(17, 40), QPoint(W - 17, 69)))) {
        Outline(p, 17, 40, W - 17, 69, kBarOutline);
        TileBitmap(p, 18, 41, W - 18, 68, bm.Image10Bitmap);
        p.setFont(FormFont(10, true));
        p.setPen(QColor(0x88, 0x95, 0x00));
        TextAt(p, 28, 47, QStringLiteral("ФИО:"));
        p.setPen(Qt::black);
        TextAt(p, 75, 47, FromCp1251(ctx.Student.UserFio));
    }

    Outline(p, 17, T + 40, half - 17, T + 65, kBarOutline);
    // The picture's corners lie one pixel inside those of the outline just drawn.
    TileBitmap(p, 18, T + 41, half - 18, T + 64, bm.Image5Bitmap);
    p.setFont(FormFont(10, true));
    p.setPen(Qt::white);
    // Positions count from 0 and the title from 1, so position 0 reads as task 1. The number is
    // read from the model at each paint, so a change of task shows once this bar is repainted.
    TextAt(p, 28, T + 45, QStringLiteral("Задание N %1").arg(model_.CurrentPos + 1));

    Outline(p, half + 17, T + 40, W - 17, T + 65, kBarOutline);
    TileBitmap(p, half + 18, T + 41, W - 18, T + 64, bm.Image5Bitmap);
    p.setFont(FormFont(10, true));
    p.setPen(Qt::white);
    TextAt(p, half + 28, T + 45, QStringLiteral("Варианты ответов"));

    // The rows of the panel by the same row breaking as the buttons, for the present size; a lifted
    // panel raises the band's top with it, and the band's picture stands once at its top.
    const TNavLayout& rows = nav_->PresentLayout();
    // The band starts 10 pixels above the command row: with H = 768 and no lift it runs from 621
    // to 741 and the row is at 631. Its lower edge does not move with the lift, so a lifted band
    // is taller.
    PaintBand(p, 0, H - 147 - rows.Lift, W, H - 27, bm.Image4Bitmap);

    p.setFont(FormFont(10, false));
    p.setPen(QColor(0x80, 0x80, 0x80));
    // Four pixels below the countdown panel, which ends at H - 87 + 25 = H - 62.
    TextAt(p, W - 128, H - 58, FromCp1251(ctx.TodayText));

    if (nav_->mmt()) {
        p.setFont(FormFont(10, false));
        p.setPen(Qt::black);
        // Subject captions come from the same layout as the button rows, so their positions agree
        // for the present size.
        for (const TNavSubjectCaption& s : rows.Subjects) TextAt(p, s.Left, s.Top, FromCp1251(s.Text));
    }
}

}  // namespace dm
