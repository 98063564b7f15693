// The room's console window: the totals, the groups and one row per session, read again every few
// seconds; extra time for the selected student.
#pragma once

#include <QWidget>
#include <functional>
#include <optional>

#include "RoomModel.h"

class QLabel;
class QPushButton;
class QTableWidget;
class QTimer;

namespace dm::room {

class RoomWindow : public QWidget {
    Q_OBJECT
  public:
    // `read` makes one refresh's view; `intervalMs` 0 refreshes only on request.
    RoomWindow(std::function<RoomView()> read, int intervalMs, QWidget* parent = nullptr);

    // The selected student's minutes to add (none: cancelled); a dialog unless a test replaces it.
    std::function<std::optional<int>(const RoomRow&)> askMinutes;
    // Adds the minutes to the row's session; false with the reason in `text`.
    std::function<bool(const RoomRow&, int minutes, std::string& text)> addTime;
    // The outcome of an action; a message box unless a test replaces it.
    std::function<void(bool ok, const QString& text)> tell;

    void refresh();
    void addTimeToSelected();
    const RoomView& view() const { return view_; }
    QTableWidget* table() const { return table_; }
    QLabel* totals() const { return totals_; }
    QPushButton* addTimeButton() const { return addButton_; }

  private:
    void fill();

    std::function<RoomView()> read_;
    RoomView view_;
    QLabel* source_;
    QLabel* totals_;
    QLabel* groups_;
    QTableWidget* table_;
    QPushButton* addButton_;
    QTimer* timer_;
};

}  // namespace dm::room
