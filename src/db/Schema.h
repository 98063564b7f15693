// Table definitions of the task database (base.kam) and of the blank results database.
#pragma once

#include <string>
#include <vector>

namespace dm::db {

// CREATE TABLE / CREATE INDEX statements of the task database, in an order that can be run one by one.
std::vector<std::string> TaskDatabaseDdl();
// CREATE TABLE / CREATE GENERATOR statements of a results database.
std::vector<std::string> ResultsDatabaseDdl();
// The rows a blank results database carries (run after ResultsDatabaseDdl).
std::vector<std::string> BlankResultsDatabaseRows();

// Names, for checks of a built database.
std::vector<std::string> TaskDatabaseTables();
std::vector<std::string> ResultsDatabaseTables();
std::vector<std::string> ResultsDatabaseGenerators();

inline constexpr char kTaskDbVersion[] = "pim2.1";
inline constexpr char kResDbVersion[] = "res1.7";

}  // namespace dm::db
