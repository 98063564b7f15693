// A one-line edit that only accepted keys can fill. Every key that carries text passes the key filter
// first; paste (shortcuts, context menu, middle click), drops and input-method commits never reach
// the text. The program's own setText still does.
#pragma once

#include <QLineEdit>
#include <functional>

class QKeyEvent;

namespace dm {

class FilteredLineEdit : public QLineEdit {
    Q_OBJECT

  public:
    // Called for every key press that carries text, before the edit sees it; false refuses the key.
    using KeyFilter = std::function<bool(QKeyEvent*)>;

    explicit FilteredLineEdit(QWidget* parent = nullptr);

    // No filter: every typed key passes (the other paths stay closed).
    void setKeyFilter(KeyFilter filter) { filter_ = std::move(filter); }

  protected:
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

  private:
    KeyFilter filter_;
};

}  // namespace dm
