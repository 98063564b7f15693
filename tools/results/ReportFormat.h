// The room's results as text for the terminal or as CSV for a spreadsheet, UTF-8 both.
#pragma once

#include <string>
#include <vector>

#include "ResultsReport.h"

namespace dm::resultstool {

// Per database: a heading, one line per session, one per group (its finished sessions against nfios,
// said plainly when they disagree); then one total line. `failed` is the number of databases that could
// not be read (their reasons go to stderr).
std::string FormatText(const std::vector<FileReport>& reports, int failed);

// One header line, then a "session" record per session and a "group" record per group of every
// database; dates as yyyy-MM-dd HH:mm:ss, times as h:mm:ss.
std::string FormatCsv(const std::vector<FileReport>& reports);

// Seconds as h:mm:ss (negative with a leading "-").
std::string Duration(std::int64_t seconds);

// One CSV field: quoted when it holds a comma, a quote or a line break; quotes doubled.
std::string CsvField(const std::string& utf8);

}  // namespace dm::resultstool
