// The testing screen of the main window: task area, answer area, counters, countdown panel, the
// command buttons, the navigation panel and the progress display of test assembly. Its controls are
// children of the host window; Paint draws the parts of the host's painting that belong to a running
// test, and the host calls it.
#pragma once

#include <QObject>
#include <QRect>
#include <functional>
#include <memory>

#include "assembly/TestModel.h"
#include "common/Services.h"
#include "content/TaskContent.h"
#include "widgets/DecodedPictures.h"

class QFrame;
class QLabel;
class QPainter;
class QProgressBar;
class QScrollArea;
class QWidget;

namespace dm {

class GlyphCheckBox;
class HtmlView;
class MessageSink;
class NavigationPanel;
class PictureButton;
class TaskPresenter;
struct Bitmaps;

class TestingScreen : public QObject {
    Q_OBJECT

  public:
    // Creates the screen's controls hidden on the host. The screen works with the program's
    // services, read at each use.
    TestingScreen(TServices& services, QWidget& host, const Bitmaps& bitmaps, TTestModel& model,
                  TImageCache& cache);
    ~TestingScreen() override;

    TServices& services() { return services_; }
    QWidget& host() { return host_; }
    TTestModel& model() { return model_; }
    TImageCache& imageCache() { return cache_; }
    // The decoded pictures of every view of the screen, kept for the whole run (the image cache
    // holds only the bytes of the task shown).
    DecodedPictures& pictures() { return pictures_; }
    // Where the screen's messages go.
    MessageSink& sink() { return *services_.sink; }
    NavigationPanel& navigation() { return *nav_; }
    TaskPresenter& presenter() { return *presenter_; }

    // Controls, named as on the form. The command buttons and the picture sources are hidden until
    // the screen is shown.
    PictureButton* ButtonEnd = nullptr;
    PictureButton* ButtonNext = nullptr;
    PictureButton* ButtonPrev = nullptr;
    PictureButton* btnHelp = nullptr;
    PictureButton* Clock = nullptr;
    // Picture sources of the navigation and rank buttons; never shown.
    PictureButton* EzRgnBtnDefault = nullptr;
    PictureButton* EzRgnBtnAnswer = nullptr;
    PictureButton* EzRgnBtnCurrent = nullptr;
    PictureButton* EzRgnBtnType4 = nullptr;
    QScrollArea* ScrollBoxTask = nullptr;
    HtmlView* Questions = nullptr;
    QScrollArea* ScrollBoxAnswers = nullptr;
    QWidget* AnswerArea = nullptr;  // the scrolled content of ScrollBoxAnswers, parent of the answer controls
    QFrame* timer = nullptr;
    QLabel* LabelMin = nullptr;
    QLabel* Label9 = nullptr;
    QLabel* LabelSek = nullptr;
    QFrame* bg_field_answ = nullptr;
    QLabel* Label3 = nullptr;
    QFrame* bg_field_quiz = nullptr;
    QLabel* Label6 = nullptr;
    QProgressBar* ProgressBar2 = nullptr;
    QLabel* WaitText = nullptr;  // "Ждите! Идет формирование теста" above the progress bar
    // Glyph sources of the round and square answer boxes; never shown.
    GlyphCheckBox* glCheckBox3 = nullptr;
    GlyphCheckBox* glCheckBox4 = nullptr;

    // Test assembly: centre the bar in the window and show it.
    void ShowProgressCentred();
    // The wait text over the bar, the bar reset to 0..maximum, then 1.
    void BeginProgress(int maximum);
    void SetProgress(int position);
    // A counter's text (Label3, Label6) in its panel's bold font, condensed when it would come nearer
    // to the panel's sides than the counters' margin.
    void SetCounterText(QLabel* counter, const QString& text);
    static constexpr int kCounterMargin = 4;

    // The countdown shows "00" : "00" until its first tick.
    void ResetCountdownCaptions();
    // One hidden navigation button per position.
    void GenerateLabels();

    // Places and shows the screen's controls and shows the first task.
    void InitMainWindowObjects();
    // Hides every control of the screen (the end of a test).
    void HideTestingScreen();

    // The window's painting past the version line while the screen is shown.
    void Paint(QPainter& p);
    // The part of the window that Paint draws from the position shown: the task title bar.
    QRect TaskTitleRect() const;

    // The image request of every HTML view of the screen: the cached picture of that name.
    QByteArray ImageRequest(const QString& name, bool* found) const;

  private:
    void buildControls();

    TServices& services_;
    QWidget& host_;
    const Bitmaps& bitmaps_;
    TTestModel& model_;
    TImageCache& cache_;
    DecodedPictures pictures_;
    std::unique_ptr<NavigationPanel> nav_;
    std::unique_ptr<TaskPresenter> presenter_;
};

// The font of the task and answer views.
QFont ViewerFont();

}  // namespace dm
