// The content decryptions as the program uses them: an unusable key is shown in a plain message box
// with the cipher's own text, and the call gives false.
#pragma once

#include <cstddef>
#include <string_view>

namespace dm {

class EventLog;
class MessageSink;

// sink may be null: the error is then only returned. log, when given, gets the box's text first.
bool DecryptWithKey(std::string_view key, const void* src, void* dst, std::size_t size, MessageSink* sink,
                    EventLog* log = nullptr);
bool DecryptWithBaseKey(const void* src, void* dst, std::size_t size, MessageSink* sink,
                        EventLog* log = nullptr);
bool DecryptWithRecordKey(const void* src, void* dst, std::size_t size, std::string_view recordId,
                          MessageSink* sink, EventLog* log = nullptr);
// Uses the first 8 bytes of setKey (setKey must hold at least 8).
bool DecryptWithSetKey(const void* src, void* dst, std::string_view setKey, std::size_t size,
                       MessageSink* sink, EventLog* log = nullptr);

}  // namespace dm
