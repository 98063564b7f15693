// A headless station: dmstation <program folder> [--real-pauses | --quick-retries]
// Runs the start-up at once and answers its line, then one phase per input line:
//   signin <login> <password> | start | move | end [questionnaire] | endask | expect | model <file>
// "endask" ends as "end" does, but answers "asking" while the end question is open and waits for the
// next line before the student's Yes.
// Each phase answers "<phase> ok|fail <seconds> <pauses> <session id> <preparations> <executions>
// <commits> <boxes joined by ' | '>";
// "expect" answers "expect <n>" and n lines "<task id> <answer rows>"; "model" writes the drawn test
// (ModelText) to the file and answers "model ok|fail". End of input ends it.
#include <QCoreApplication>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "Station.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: dmstation <program folder> [--real-pauses|--quick-retries]\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    const bool realPauses = !(argc > 2 && std::string(argv[2]) == "--quick-retries");
    dm::station::Station station(argv[1], realPauses);
    dm::station::PrintReply("startup", station.Startup(), 0);
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string what;
        in >> what;
        // Each phase runs before its answer reads the session id: the order of a call's arguments is
        // not fixed.
        if (what == "signin") {
            std::string login, password;
            in >> login >> password;
            const auto r = station.SignIn(QString::fromStdString(login), QString::fromStdString(password));
            dm::station::PrintReply("signin", r, station.FioId());
        } else if (what == "start") {
            const auto r = station.Start();
            dm::station::PrintReply("start", r, station.FioId());
        } else if (what == "move") {
            const auto r = station.Move();
            dm::station::PrintReply("move", r, station.FioId());
        } else if (what == "end") {
            std::string with;
            in >> with;
            const auto r = station.End(with == "questionnaire");
            dm::station::PrintReply("end", r, station.FioId());
        } else if (what == "endask") {
            station.WhileAsked([] {
                std::printf("asking\n");
                std::fflush(stdout);
                std::string go;
                std::getline(std::cin, go);
            });
            const auto r = station.End();
            station.WhileAsked(nullptr);
            dm::station::PrintReply("end", r, station.FioId());
        } else if (what == "expect") {
            dm::station::PrintExpected(station.Expected());
        } else if (what == "model") {
            std::string file;
            in >> file;
            std::ofstream f(file, std::ios::binary | std::ios::trunc);
            f << dm::station::ModelText(station.Model());
            f.close();
            std::printf("model %s\n", f ? "ok" : "fail");
            std::fflush(stdout);
        } else {
            dm::station::PhaseReport r;
            r.texts.push_back("unknown command: " + what);
            dm::station::PrintReply("unknown", r, station.FioId());
        }
    }
    return 0;
}
