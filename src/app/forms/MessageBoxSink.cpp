#include "app/forms/MessageBoxSink.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include "app/forms/MainForm.h"
#include "widgets/FormLook.h"

namespace dm {

QString MessageBoxSink::DefaultCaption() { return QStringLiteral("Далмирот"); }

MsgAnswer MessageBoxSink::show(MsgKind kind, const QString& caption, const QString& text,
                               MsgButtons buttons) {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (kind) {
        case MsgKind::Plain:
            icon = QMessageBox::NoIcon;
            break;
        case MsgKind::Error:
            icon = QMessageBox::Critical;
            break;
        case MsgKind::Warning:
            icon = QMessageBox::Warning;
            break;
        case MsgKind::Confirm:
            icon = QMessageBox::Question;
            break;
    }
    if (kind != MsgKind::Confirm) ++reports_;
    // A lone carriage return separates sentences in some texts; the box breaks lines only at LF.
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QMessageBox box(icon, caption.isEmpty() ? DefaultCaption() : caption, shown, QMessageBox::NoButton,
                    parent_);
    box.setWindowModality(Qt::ApplicationModal);
    box.setFont(FormFont(8));  // the forms' font, for the text and the buttons
    if (buttons == MsgButtons::YesNo) {
        QPushButton* yes = box.addButton(QStringLiteral("Да"), QMessageBox::YesRole);
        box.addButton(QStringLiteral("Нет"), QMessageBox::NoRole);
        box.setDefaultButton(yes);
    } else if (buttons == MsgButtons::OkCancel) {
        box.setDefaultButton(box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole));
        box.addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
    } else {
        box.setDefaultButton(box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole));
    }
    // The busy cursor must not hide the pointer while the user reads and answers.
    const bool busy = busy_ > 0;
    if (busy) QApplication::setOverrideCursor(Qt::ArrowCursor);
    if (buttons == MsgButtons::YesNo) question_ = &box;
    box.exec();
    if (question_ == &box) question_ = nullptr;
    if (busy) QApplication::restoreOverrideCursor();
    if (buttons == MsgButtons::Ok) return MsgAnswer::Ok;
    const auto role = box.buttonRole(box.clickedButton());
    if (buttons == MsgButtons::OkCancel)
        return role == QMessageBox::AcceptRole ? MsgAnswer::Ok : MsgAnswer::Cancel;
    return role == QMessageBox::YesRole ? MsgAnswer::Yes : MsgAnswer::No;
}

void MessageBoxSink::setBusy(bool on) {
    if (on) {
        ++busy_;
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else if (busy_ > 0) {
        --busy_;
        QApplication::restoreOverrideCursor();
    }
}

void MessageBoxSink::dismissQuestion() {
    if (question_) question_->done(QMessageBox::No);
}

void MessageBoxSink::requestTerminate() {
    MessageSink::requestTerminate();
    // exit(), not quit(): quit() asks the windows to close first, and the main window refuses
    // every close but the program's own. Every running event loop returns, modal ones included.
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(1);
    else  // asked before the event loop runs: the loop ends as soon as it starts
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(1); });
}

}  // namespace dm
