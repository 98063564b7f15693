// The room's results as text for the terminal or as CSV for a spreadsheet, UTF-8 both.
#pragma once

#include <QStringList>
#include <string>
#include <vector>

#include "ResultsReport.h"

namespace dm::resultstool {

// Per database: a heading, one line per session, one per group (its finished sessions against nfios,
// said plainly when they disagree); then one total line. `failed` is the number of databases that could
// not be read (their reasons go to stderr). Texts of the databases and their names are Visible.
std::string FormatText(const std::vector<FileReport>& reports, int failed);

// One header line, then a "session" record per session and a "group" record per group of every
// database; dates as yyyy-MM-dd HH:mm:ss, times as h:mm:ss. Texts are kept as stored (CsvText).
std::string FormatCsv(const std::vector<FileReport>& reports);

// Rows as columns padded to their widest cell, two blanks apart, each cell made Visible; UTF-8.
std::string TextTable(const std::vector<QStringList>& rows, const QString& indent);

// Time added to a session: "+h:mm:ss", or "-" for none.
std::string AddedTime(std::int64_t seconds);

// Seconds as h:mm:ss (negative with a leading "-").
std::string Duration(std::int64_t seconds);

// One CSV field: always between quotes, quotes doubled.
std::string CsvField(const std::string& utf8);
// A text taken from a database (or a file name) as a CSV field: one that begins with "=", "+", "-",
// "@", a tab or a carriage return gets an apostrophe before it, so that a spreadsheet takes it as text
// and never as a formula.
std::string CsvText(const std::string& utf8);

// UTF-8 text as the terminal may show it: every control character in a visible form ("\n", "\r",
// "\t", else "\x" and two hexadecimal digits: "\x1b"), a backslash doubled, a byte that is not
// UTF-8 as "\x" and its value. Other characters are kept.
std::string Visible(const std::string& utf8);

}  // namespace dm::resultstool
