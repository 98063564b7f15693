// The administrator's changes of one session in a results database: extra time and a re-sit. Each is
// one transaction that also writes a new session value, so that a client still running the session
// stops at its next save or display, and is recorded in kChangesTable.
#pragma once

#include <string>

#include "ResultsReport.h"

namespace dm::resultstool {

struct ChangeRequest {
    std::string database;
    EngineLogin login;
    std::string student;  // the login as the client stores it (trimmed, lower case)
    std::string who;      // recorded with the change: the engine user and where it ran
};

// Adds `minutes` (1..600) to the time left of the student's interrupted session. False with the reason:
// no such session, a finished one, a local file a client holds, an engine error.
bool AddTime(const ChangeRequest& rq, int minutes, std::string* done, std::string* reason);

// A re-sit: a backup copy of the database beside it (a local file copied; a server database by gbak
// through the server's service manager, the backup written beside it on the server), then the
// student's last session renamed to login + kResitSuffix, counted out of its group's nfios when it
// was finished. The same login then starts afresh. False with the reason; nothing is changed when the
// backup could not be made.
bool ResetSession(const ChangeRequest& rq, std::string* done, std::string* reason);

// "USER (account@computer)" of this process.
std::string ChangeAuthor(const EngineLogin& login);

}  // namespace dm::resultstool
