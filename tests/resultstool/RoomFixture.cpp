/*
 * Runs the results command for the tests and takes its output apart. The command is either called
 * in-process with its streams caught in strings, or started as a program that can be killed; both
 * ways give the same CommandRun, whose text the line and CSV splitters then cut up for comparison.
 * A lookup in the results file supplies the group ids that the tests need for their changes and
 * expected texts.
 */
#include "RoomFixture.h"

#include <QProcess>
#include <QStringList>
#include <cstdlib>
#include <sstream>

namespace dm::resultstool_test {

CommandRun RunCommand(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
    std::ostringstream out, err;
    CommandRun r;
    // The pointers returned belong to env or to the process environment, so they are good for the
    // call below and need no copy.
    const auto lookup = [&env](const char* name) -> const char* {
        if (auto it = env.find(name); it != env.end()) return it->second.c_str();
        const std::string n = name;
        return n == "ISC_USER" || n == "ISC_PASSWORD" ? nullptr : std::getenv(name);
    };
    r.code = resultstool::RunResultsCommand(args, lookup, out, err);
    r.out = out.str();
    r.err = err.str();
    return r;
}

CommandRun RunProgram(const std::vector<std::string>& args, int limitMs) {
    QProcess p;
    QStringList a;
    for (const auto& s : args) a << QString::fromStdString(s);
    p.start(QStringLiteral(DM_RESULTS_EXE), a);
    CommandRun r;
    if (!p.waitForFinished(limitMs)) {
        ADD_FAILURE() << "dalmirot-results did not finish";
        p.kill();
        // Waits for the killed process to be gone. The result returned keeps code -1 and empty
        // texts.
        p.waitForFinished();
        return r;
    }
    // After a crash the exit code means nothing, so -1 stands in and matches no code a test
    // expects.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput().toStdString();
    r.err = p.readAllStandardError().toStdString();
    return r;
}

std::vector<std::vector<std::string>> CsvRecords(const std::string& text) {
    // Starts with one record of one empty field, so back().back() is valid from the first
    // character on.
    std::vector<std::vector<std::string>> records(1, std::vector<std::string>(1));
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        std::string& field = records.back().back();
        if (quoted) {
            // A doubled quote is one literal quote; the second is skipped so that it does not end
            // the field.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            records.back().emplace_back();
        } else if (c == '\n') {
            records.emplace_back(1);
        } else {
            field += c;
        }
    }
    // The final line break has opened a record that holds nothing; empty text ends with no
    // records.
    if (records.back().size() == 1 && records.back()[0].empty()) records.pop_back();
    return records;
}

std::string GroupOf(test::SideDb& db, const char* login) {
    // A login without a session makes at(0) throw instead of giving a wrong id.
    return std::to_string(db.Rows(std::string("select resgrpid from r_fios where name='") + login + "'")
                              .at(0)
                              .int32("resgrpid"));
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A line break at the end adds no empty line, but blank lines in between are kept and counted.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace dm::resultstool_test
