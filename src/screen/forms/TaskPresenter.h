// Shows the task at the current position: its text in the task view and one answer control per
// option in the answer area, set from the answer state in memory; clicks and keys on those controls
// change that state at once.
#pragma once

#include <QObject>
#include <exception>
#include <functional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QKeyEvent;

namespace dm {

class FilteredLineEdit;
class GlyphCheckBox;
class HtmlView;
class PictureButton;
class TestingScreen;
struct TDisplayedOption;

class TaskPresenter : public QObject {
    Q_OBJECT

  public:
    explicit TaskPresenter(TestingScreen& screen);
    ~TaskPresenter() override;

    // Shows the task at CurrentPos, or at tag - 1 when sender is a picture button with a positive tag.
    // Any error of the task database or of decoding is shown as a message and leaves the area empty.
    void LabelOnClick(QObject* sender);
    // The same for the task at pos, which becomes CurrentPos once beforeShow has let the display go
    // on. True when the task is shown.
    bool ShowAt(int pos);
    // Runs first of all in LabelOnClick (the session guard): false stops the display before anything
    // changes (the program is ending); an exception is shown as the display's errors are, stops it
    // too and leaves the area empty. May be empty.
    std::function<bool()> beforeShow;
    // The click handler of the navigation buttons: leaves the task shown (onLeaveTask), then shows
    // the one clicked.
    void LabelOnClickQuestions(QObject* sender);
    // Runs before a navigation click changes the task (the save of the task left); may be empty.
    std::function<void()> onLeaveTask;

    // The handler of every answer control: copies the control's state into the model.
    void AnswerClick(QObject* sender);
    // The key filter of the typed-answer edit: false cancels the key. The edit takes text by no
    // other way (no paste, drop or input-method commit).
    bool EditUserAnsKeyPress(QKeyEvent* e);

    // Controls of the task on screen. They are taken from the controls of earlier displays, which
    // are kept hidden when not in use; each is set wholly from the model when taken.
    std::vector<HtmlView*> AnswerViewers;
    std::vector<GlyphCheckBox*> SingleChoiceBoxes;
    std::vector<GlyphCheckBox*> MultiChoiceBoxes;
    std::vector<PictureButton*> RankButtons;
    HtmlView* AnswerHintViewer = nullptr;
    QLineEdit* AnswerEdit = nullptr;
    QLabel* AnswerLabel = nullptr;

    // The instruction line, options and controls moved to follow the fitted heights of the viewers.
    void RelayoutAnswers();

  private:
    void showError(const std::exception& e);
    // No task on screen: the task view and the answer area empty, no control live.
    void clearTask();
    bool showTask();
    void buildOption(int slot, int type, const TDisplayedOption& option);
    // Forgets the controls of the task left as its own; they stay in place, waiting for reuse.
    void releaseControls();
    // Hides the controls of the task before that the task shown has not taken.
    void hideUnused();
    HtmlView* newViewer();
    // The next unused option viewer, placed and shown; what it showed last stays until it is loaded.
    HtmlView* takeViewer(int left, int top);
    GlyphCheckBox* takeChoiceBox(bool single);
    PictureButton* takeRankButton();
    void buildTypedAnswer(int slot);
    void refreshRankCaptions(int slot);

    // The answer area scrolls down only: its controls are laid out at the width of its viewport,
    // which the vertical scroll bar narrows once the controls are taller than the area.
    int viewportWidth(bool withBar) const;
    // Whether the scrolled content, ending at bottom, is taller than the area.
    bool needsBar(int bottom) const;
    // The controls so far at the width the vertical bar leaves.
    void narrowControls();
    // The controls moved to follow the fitted heights of the viewers; returns their bottom.
    int placeControls();

    // Every control made so far; those of the task on screen come first.
    std::vector<HtmlView*> viewers_;
    std::vector<GlyphCheckBox*> singleBoxes_;
    std::vector<GlyphCheckBox*> multiBoxes_;
    std::vector<PictureButton*> rankButtons_;
    HtmlView* hintViewer_ = nullptr;
    FilteredLineEdit* edit_ = nullptr;
    QLabel* editLabel_ = nullptr;
    bool restoringText_ = false;  // the edit's text is being set from the model: not a change
    TestingScreen& screen_;
    bool relayingOut_ = false;
    int controlsWidth_ = 0;  // the width the task's controls are laid out for
    bool narrowed_ = false;  // the vertical bar shows: controlsWidth_ is what it leaves
};

}  // namespace dm
