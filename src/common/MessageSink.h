// Every message box of the program passes here; the GUI shows it, tests read it.
#pragma once

#include <QString>
#include <functional>
#include <vector>

namespace dm {

enum class MsgKind { Plain, Error, Warning, Confirm };
enum class MsgButtons { Ok, YesNo, OkCancel };
enum class MsgAnswer { Ok, Yes, No, Cancel };

class MessageSink {
  public:
    virtual ~MessageSink() = default;
    // caption empty = the application's title.
    virtual MsgAnswer show(MsgKind kind, const QString& caption, const QString& text, MsgButtons buttons) = 0;
    // Closes a question that is still open (show() then returns No); no-op by default.
    virtual void dismissQuestion() {}
    // Busy cursor around database work; no-ops by default.
    virtual void setBusy(bool) {}
    // Ends the application: every running event loop returns, the outermost with exit code 1.
    virtual void requestTerminate() { terminateRequested = true; }
    bool terminateRequested = false;
    // A fatal ending begins (before its box): whatever would act under the box stops (the countdown).
    void programEnding() {
        if (onProgramEnding) onProgramEnding();
    }
    std::function<void()> onProgramEnding;
};

// Records every message and answers from a queue (Ok/Yes when the queue is empty).
class RecordingSink : public MessageSink {
  public:
    struct Entry {
        MsgKind kind;
        QString caption;
        QString text;
        MsgButtons buttons;
    };
    MsgAnswer show(MsgKind kind, const QString& caption, const QString& text, MsgButtons buttons) override {
        entries.push_back({kind, caption, text, buttons});
        if (!answers.empty()) {
            MsgAnswer a = answers.front();
            answers.erase(answers.begin());
            return a;
        }
        return buttons == MsgButtons::YesNo ? MsgAnswer::Yes : MsgAnswer::Ok;  // Ok also answers OK/Cancel
    }
    std::vector<Entry> entries;
    std::vector<MsgAnswer> answers;
};

}  // namespace dm
