#include "screen/forms/NavigationPanel.h"

#include <QWidget>

#include "app/forms/MainForm.h"
#include "widgets/FitText.h"
#include "widgets/PictureButton.h"

namespace dm {

NavigationPanel::NavigationPanel(TMainForm& form, TTestModel& model) : form_(form), model_(model) {}

NavigationPanel::~NavigationPanel() = default;  // the area and its buttons belong to the form

bool NavigationPanel::mmt() const { return form_.ctx().Student.TestMode == "mmt"; }

void NavigationPanel::freeButtons() {
    for (PictureButton* b : buttons_) delete b;
    buttons_.clear();
    ++generation_;
}

NavigationPanel::LayoutKey NavigationPanel::presentKey() const {
    return {mmt(),         form_.ctx().CaptionColumnWidth, form_.frameGeometry().height(),
            form_.width(), model_.TestStructure.size(),    model_.TaskSubjectNames.size(),
            generation_};
}

const TNavLayout& NavigationPanel::PresentLayout() const {
    const LayoutKey key = presentKey();
    if (!(key == presentFor_)) {
        present_ = dm::LayoutNavButtons(model_, key.mmt, key.captionColumnWidth, key.height, key.width);
        presentFor_ = key;
    }
    return present_;
}

void NavigationPanel::GenerateLabels() {
    freeButtons();
    layout_ = PresentLayout();
    form_.ctx().CaptionColumnWidth = layout_.CaptionColumnWidth;
    // The buttons live in one transparent area just large enough for them: a paint of the window then
    // meets one child where it would meet hundreds.
    const QSize size = form_.EzRgnBtnDefault->picture().size();
    QRect box;
    for (const TNavButtonPlace& place : layout_.Buttons) box |= QRect(QPoint(place.Left, place.Top), size);
    if (!area_) {
        area_ = new QWidget(&form_);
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
        b->setPicture(form_.EzRgnBtnDefault->picture());
        b->move(place.Left - box.left(), place.Top - box.top());
        b->setText(QString::fromStdString(place.Caption));
        b->setTag(place.Tag);
        b->setCaptionColor(QColor(255, 255, 255));
        b->setCaptionVisible(true);
        b->setFont(CondensedToFit(form_.font(), b->text(), room));
        b->setCursor(Qt::PointingHandCursor);
        QObject::connect(b, &PictureButton::clicked, b, [this, b] {
            if (onClick) onClick(b);
        });
        buttons_.push_back(b);
    }
}

void NavigationPanel::ShowAll() {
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
        const bool done = i < model_.ShowOrder.size() && model_.ShowOrder[i] < model_.TaskVariants.size() &&
                          model_.TaskVariants[model_.ShowOrder[i]].Answered == 1;
        buttons_[i]->setPicture(done ? form_.EzRgnBtnAnswer->picture() : form_.EzRgnBtnDefault->picture());
        answered += done ? 1 : 0;
    }
    const int cur = model_.CurrentPos;
    if (cur >= 0 && static_cast<std::size_t>(cur) < buttons_.size())
        buttons_[cur]->setPicture(form_.EzRgnBtnCurrent->picture());
    return answered;
}

}  // namespace dm
