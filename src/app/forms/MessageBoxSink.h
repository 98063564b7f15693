// The message sink of the running program: every message is a modal message box.
#pragma once

#include "common/MessageSink.h"

class QMessageBox;
class QWidget;

namespace dm {

class MessageBoxSink : public MessageSink {
  public:
    explicit MessageBoxSink(QWidget* parent = nullptr) : parent_(parent) {}

    MsgAnswer show(MsgKind kind, const QString& caption, const QString& text, MsgButtons buttons) override;
    void setBusy(bool on) override;
    void requestTerminate() override;
    void dismissQuestion() override;

    void setParent(QWidget* parent) { parent_ = parent; }
    // Messages shown so far other than confirmation questions.
    int reportsShown() const { return reports_; }

    static QString DefaultCaption();

  private:
    QWidget* parent_;
    QMessageBox* question_ = nullptr;  // the Yes/No box open now
    int busy_ = 0;
    int reports_ = 0;
};

}  // namespace dm
