// The numbered navigation buttons of the testing screen, one per position.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "assembly/TestModel.h"
#include "screen/NavLayout.h"

class QObject;
class QWidget;

namespace dm {

class PictureButton;
class TestingScreen;

class NavigationPanel {
  public:
    // The buttons take their pictures from the screen's picture sources and live on its host.
    explicit NavigationPanel(TestingScreen& screen);
    ~NavigationPanel();

    // Frees the present buttons and creates one hidden button per position, placed by the row
    // breaking of the panel for the form's present size, lifted clear of the footer when needed.
    void GenerateLabels();
    // The panel's places for the form's present size (its Lift also moves the controls above it).
    // Worked out again only when the size or the buttons have changed: the window's paint asks for
    // it every time.
    const TNavLayout& PresentLayout() const;
    void ShowAll();
    void HideAll();
    // The pictures of the task states: answered dark, unanswered light, the current one red.
    // Returns the number of answered positions.
    int Refresh();

    const std::vector<PictureButton*>& buttons() const { return buttons_; }
    const TNavLayout& layout() const { return layout_; }
    bool mmt() const;

    // The least room between a caption and the sides of its button's picture.
    static constexpr int kNavCaptionMargin = 2;

    // The click handler of every button (the button is the sender).
    std::function<void(QObject*)> onClick;

  private:
    void freeButtons();

    TestingScreen& screen_;
    QWidget& host_;
    TTestModel& model_;
    QWidget* area_ = nullptr;  // the buttons' parent, a child of the host
    std::vector<PictureButton*> buttons_;
    TNavLayout layout_;

    // What the present layout was worked out for.
    struct LayoutKey {
        bool mmt = false;
        int captionColumnWidth = 0, height = 0, width = 0;
        std::size_t tasks = 0, subjects = 0;
        unsigned generation = 0;
        bool operator==(const LayoutKey&) const = default;
    };
    LayoutKey presentKey() const;
    unsigned generation_ = 1;
    mutable LayoutKey presentFor_;
    mutable TNavLayout present_;
};

}  // namespace dm
