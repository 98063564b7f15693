/*
 * Draws a RoomView as three labels and a ten-column table, and passes extra-time requests on to a
 * callback. refresh() replaces view_ with the result of read_ and fill() redraws every widget from
 * it, so table row i shows view_.rows[i]. addTimeToSelected() relies on that match to turn the
 * current table row back into a session. It then runs askMinutes, addTime and tell in that order
 * and refreshes, so the table shows the stored result. The constructor supplies dialogs for
 * askMinutes and tell, while addTime has to be set by the owner.
 */
#include "RoomWindow.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "ReportFormat.h"
#include "common/Cp1251.h"

namespace dm::room {

namespace {

// Room data arrives in code page 1251, so it is converted to UTF-8 for Visible and then to a
// QString. Texts that are already UTF-8, such as the problem list in fill(), skip the first
// conversion.
QString Q(const std::string& cp1251) {
    return QString::fromUtf8(resultstool::Visible(FromCp1251(cp1251).toUtf8().toStdString()));
}

}  // namespace

RoomWindow::RoomWindow(std::function<RoomView()> read, int intervalMs, QWidget* parent)
    : QWidget(parent), read_(std::move(read)) {
    setWindowTitle(QStringLiteral("dalmirot-room"));
    source_ = new QLabel(this);
    totals_ = new QLabel(this);
    groups_ = new QLabel(this);
    QFont bold = totals_->font();
    bold.setBold(true);
    totals_->setFont(bold);
    table_ = new QTableWidget(this);
    table_->setColumnCount(10);
    table_->setHorizontalHeaderLabels({"station", "login", "name", "group", "state", "answered", "left",
                                       "added", "last activity", "recoveries"});
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    auto* refreshButton = new QPushButton(QStringLiteral("Refresh"), this);
    addButton_ = new QPushButton(QStringLiteral("Add time..."), this);
    connect(refreshButton, &QPushButton::clicked, this, &RoomWindow::refresh);
    connect(addButton_, &QPushButton::clicked, this, &RoomWindow::addTimeToSelected);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(refreshButton);
    buttons->addWidget(addButton_);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(source_);
    layout->addWidget(totals_);
    layout->addWidget(groups_);
    layout->addWidget(table_);
    layout->addLayout(buttons);

    // The dialog starts at 10 and accepts 1 to 600 minutes. Cancel leaves ok false and yields no
    // value, which addTimeToSelected treats as doing nothing.
    askMinutes = [this](const RoomRow& row) -> std::optional<int> {
        bool ok = false;
        const int m = QInputDialog::getInt(this, QStringLiteral("Add time"),
                                           QStringLiteral("Minutes to add for %1:").arg(Q(row.login)), 10, 1,
                                           600, 1, &ok);
        return ok ? std::optional<int>(m) : std::nullopt;
    };
    tell = [this](bool ok, const QString& text) {
        if (ok)
            QMessageBox::information(this, QStringLiteral("Add time"), text);
        else
            QMessageBox::warning(this, QStringLiteral("Add time"), text);
    };
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, &RoomWindow::refresh);
    if (intervalMs > 0) timer_->start(intervalMs);
    resize(1000, 480);
    // This calls read_ and fills every widget, so it must stay after they are all created. It also
    // means that `read` must be usable before the constructor returns.
    refresh();
}

void RoomWindow::refresh() {
    // The whole view is replaced, so references into the old view_.rows do not survive a refresh.
    view_ = read_();
    fill();
}

void RoomWindow::fill() {
    const RoomView& v = view_;
    QString source =
        v.live ? QStringLiteral("Live view, read %1").arg(v.readAt.toString(QStringLiteral("HH:mm:ss")))
               : QStringLiteral(
                     "Collected copies, not a live view: a live view needs the room's "
                     "results database on a server");
    for (const std::string& p : v.problems)
        source += QStringLiteral("\ncannot be read: ") + QString::fromUtf8(resultstool::Visible(p));
    source_->setText(source);
    totals_->setText(QString::fromUtf8(TotalsText(v)));
    groups_->setText(QString::fromUtf8(GroupsText(v)));
    // Copies can be looked at but not changed, so the button follows the live flag on every
    // refresh.
    addButton_->setEnabled(v.live);
    // Taken before the row count changes, because shrinking the table can move or clear the
    // current row. The selection is restored by row number at the end, and only if that row still
    // exists.
    const int selected = table_->currentRow();
    table_->setRowCount(static_cast<int>(v.rows.size()));
    for (int i = 0; i < static_cast<int>(v.rows.size()); ++i) {
        const RoomRow& r = v.rows[static_cast<std::size_t>(i)];
        const QStringList cells{Q(r.station),
                                Q(r.login),
                                r.name.empty() ? QStringLiteral("-") : Q(r.name),
                                Q(r.group),
                                QString::fromLatin1(StateName(r.state)),
                                QStringLiteral("%1/%2").arg(r.answered).arg(r.tasks),
                                QString::fromStdString(LeftText(r.leftSeconds)),
                                QString::fromStdString(resultstool::AddedTime(r.addedSeconds)),
                                r.lastActivity
                                    ? r.lastActivity->toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"))
                                    : QStringLiteral("-"),
                                QString::number(r.recoveries)};
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            // Stale sessions get an amber background. Finished and Resit ones are greyed, and
            // these are the same two states for which addTimeToSelected refuses extra time.
            if (r.state == SessionState::Stale) item->setBackground(QColor(255, 226, 170));
            if (r.state == SessionState::Finished || r.state == SessionState::Resit)
                item->setForeground(QColor(110, 110, 110));
            // The table owns the item and deletes the one it replaces, so repeated refreshes do
            // not pile up items.
            table_->setItem(i, c, item);
        }
    }
    table_->resizeColumnsToContents();
    if (selected >= 0 && selected < table_->rowCount()) table_->selectRow(selected);
}

void RoomWindow::addTimeToSelected() {
    const int i = table_->currentRow();
    // currentRow() is -1 when nothing is selected.
    if (i < 0 || i >= static_cast<int>(view_.rows.size())) {
        tell(false, QStringLiteral("Select a student's row first."));
        return;
    }
    // A copy, not a reference: the dialog in askMinutes runs its own event loop, so the timer can
    // fire and replace view_ while the user is still typing. The minutes then still go to the row
    // that was chosen.
    const RoomRow row = view_.rows[static_cast<std::size_t>(i)];
    if (row.state == SessionState::Finished || row.state == SessionState::Resit) {
        tell(false, QStringLiteral("The session of %1 is finished: no time can be added.").arg(Q(row.login)));
        return;
    }
    const std::optional<int> minutes = askMinutes(row);
    if (!minutes) return;
    std::string text;
    // With no addTime set, the short circuit makes this a failure instead of calling an empty
    // std::function, which would throw.
    const bool ok = addTime && addTime(row, *minutes, text);
    tell(ok, QString::fromUtf8(text));
    refresh();
}

}  // namespace dm::room
