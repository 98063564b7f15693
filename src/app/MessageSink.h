// Every message box of the program passes here; the GUI shows it, tests read it.
#pragma once

#include <QString>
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
    // Busy cursor around database work; no-ops by default.
    virtual void setBusy(bool) {}
    // Asks the application to end when control returns to the event loop.
    virtual void requestTerminate() { terminateRequested = true; }
    bool terminateRequested = false;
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
