/*
 * Builds one button per place of the computed layout and keeps their pictures in step with the
 * model. GenerateLabels must run first: it replaces the buttons and leaves them hidden until
 * ShowAll, while Refresh only changes pictures. PresentLayout caches the layout under a key of
 * sizes, counts and a generation number that rises whenever the buttons are freed.
 */
#include "screen/forms/NavigationPanel.h"

#include <QWidget>

#include "common/SessionContext.h"
#include "screen/forms/TestingScreen.h"
#include "widgets/FitText.h"
#include "widgets/PictureButton.h"

namespace dm {

NavigationPanel::NavigationPanel(TestingScreen& screen)
    : screen_(screen), host_(screen.host()), model_(screen.model()) {}

NavigationPanel::~NavigationPanel() = default;  // the area and its buttons belong to the host

bool NavigationPanel::mmt() const { return screen_.services().ctx.Student.TestMode == "mmt"; }

void NavigationPanel::freeButtons() {
    for (PictureButton* b : buttons_) delete b;
    buttons_.clear();
    // Makes the cached layout stale even if sizes and counts are unchanged.
    ++generation_;
}

NavigationPanel::LayoutKey NavigationPanel::presentKey() const {
    return {mmt(),
            screen_.services().ctx.CaptionColumnWidth,
            host_.frameGeometry().height(),
            host_.width(),
            model_.TestStructure.size(),
            model_.TaskSubjectNames.size(),
            generation_};
}

const TNavLayout& NavigationPanel::PresentLayout() const {
    const LayoutKey key = presentKey();
    // The stored key starts with generation 0 and the panel with 1, so the first call computes the
    // layout.
    if (!(key == presentFor_)) {
        present_ = dm::LayoutNavButtons(model_, key.mmt, key.captionColumnWidth, key.height, key.width);
        presentFor_ = key;
    }
    return present_;
}

void NavigationPanel::GenerateLabels() {
    freeButtons();
    layout_ = PresentLayout();
    // This width is part of the key, so a changed value makes the next PresentLayout compute
    // again.
    screen_.services().ctx.CaptionColumnWidth = layout_.CaptionColumnWidth;
    // The buttons live in one transparent area just large enough for them: a paint of the window then
    // meets one child where it would meet hundreds.
    const QSize size = screen_.EzRgnBtnDefault->picture().size();
    QRect box;
    // Uniting with the initial null rectangle gives the first button's own. Pictures of 30 by 30
    // at (10, 20) and (50, 20) give an area at (10, 20), 70 wide and 30 high.
    for (const TNavButtonPlace& place : layout_.Buttons) box |= QRect(QPoint(place.Left, place.Top), size);
    if (!area_) {
        area_ = new QWidget(&host_);
        area_->setObjectName(QStringLiteral("NavigationArea"));
        area_->hide();
    }
    area_->setGeometry(box);
    // Captions of three digits and more are condensed to keep clear of the picture's edges.
    const int room = size.width() - 2 * kNavCaptionMargin;
    buttons_.reserve(layout_.Buttons.size());
    for (const TNavButtonPlace& place : layout_.Buttons) {
        auto* b = new PictureButton(area_);
        b->hide();
        b->setObjectName(QStringLiteral("NavButton%1").arg(place.Tag));
        b->setPicture(screen_.EzRgnBtnDefault->picture());
        // Places are in host coordinates, but a child moves within its parent: left 50 in an area
        // at 10 becomes 40.
        b->move(place.Left - box.left(), place.Top - box.top());
        b->setText(QString::fromStdString(place.Caption));
        b->setTag(place.Tag);
        b->setCaptionColor(QColor(255, 255, 255));
        b->setCaptionVisible(true);
        b->setFont(CondensedToFit(host_.font(), b->text(), room));
        b->setCursor(Qt::PointingHandCursor);
        // The handler is looked up at each click, so onClick may be set or replaced after the
        // buttons are made.
        QObject::connect(b, &PictureButton::clicked, b, [this, b] {
            if (onClick) onClick(b);
        });
        buttons_.push_back(b);
    }
}

void NavigationPanel::ShowAll() {
    // Each button was hidden explicitly, so showing the area alone would not bring it up.
    for (PictureButton* b : buttons_) b->show();
    if (area_) area_->show();
}

void NavigationPanel::HideAll() {
    for (PictureButton* b : buttons_) b->hide();
    if (area_) area_->hide();
}

int NavigationPanel::Refresh() {
    int answered = 0;
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        // A button's index is a position, and ShowOrder gives its slot: with order 2, 0 the first
        // button reflects slot 2. Positions beyond the order or the variants count as unanswered.
        const bool done = i < model_.ShowOrder.size() && model_.ShowOrder[i] < model_.TaskVariants.size() &&
                          model_.TaskVariants[model_.ShowOrder[i]].Answered == 1;
        buttons_[i]->setPicture(done ? screen_.EzRgnBtnAnswer->picture()
                                     : screen_.EzRgnBtnDefault->picture());
        answered += done ? 1 : 0;
    }
    const int cur = model_.CurrentPos;
    // Set last, so the current picture replaces the answered one; the position still counts as
    // answered in the result.
    if (cur >= 0 && static_cast<std::size_t>(cur) < buttons_.size())
        buttons_[cur]->setPicture(screen_.EzRgnBtnCurrent->picture());
    return answered;
}

}  // namespace dm
