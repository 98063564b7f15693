// Rehearsal-mode entry: the lists of specialities and subjects, the check that a test exists for the
// choice (with the reason when none does), the student record of the choice and the session's login.
#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "signin/SignIn.h"

namespace dm {

namespace db {
class Connection;
}

struct TRehearsalLists {
    std::vector<std::string> SpecItems;  // "kod - n_spec", Windows-1251
    std::vector<std::string> SpecCodes;  // s_specs.kod of each item
    std::vector<std::string> SubjItems;  // s_subjs.name
    std::vector<std::int32_t> SubjIds;   // s_subjs.id of each item
};

// Both lists for a task database of type "v" (higher education) or "s" (colleges); empty lists for
// any other type. Engine errors propagate.
TRehearsalLists LoadRehearsalLists(db::Connection& taskDb, const std::string& pimDbType);

// The message shown when no test exists for the choice, by the state-standard status.
QString NoTestMessage(const std::string& gosStatus, const std::string& kod, const std::string& subjItem);

class TRehearsalEntry {
  public:
    TRehearsalEntry(SignInEnv env, TRehearsalLists lists) : env_(std::move(env)), lists_(std::move(lists)) {}

    const TRehearsalLists& lists() const { return lists_; }
    // s_goscontents.status of the last row read for the current choice.
    const std::string& GosStatus() const { return gosStatus_; }

    // "Далее": indexes into the lists (-1 = nothing chosen) and the typed name.
    TEnterOutcome EnterNext(int specIndex, int subjIndex, const QString& name);

  private:
    SignInEnv env_;
    TRehearsalLists lists_;
    std::string gosStatus_;
};

}  // namespace dm
