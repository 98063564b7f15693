// Program directories made by the kit for tests: one build per option set (shared by the test processes
// of a build tree), copied per call.
#pragma once

#include <string>

#include "Kit.h"

// materials: "control", "rehearsal" (the demo materials) or a folder path (a fixture). The source, output
// and answer key folders of `extra` are ignored; without a page key the demo's is used. Returns a fresh
// directory under this process's temp root, removed when the process ends. Throws std::runtime_error
// when the kit fails.
std::string MakeProgramDir(const std::string& materials, kamkit::KitOptions extra = {});

// The answer key the kit wrote with a directory of MakeProgramDir: a copy of it in the kit's default
// place beside the directory (kamkit::DefaultAnswerKeyDir), made on the first call.
std::string AnswerKeyDir(const std::string& programDir);

// The folder of the named materials ("control" -> <repo>/demo/control; a path stays as given).
std::string MaterialsDir(const std::string& materials);

// A fresh empty folder under this process's temp root.
std::string MakeTempDir(const std::string& hint = "tmp");

// Sets the engine's lock folder once per process (before the first attach of a test).
void PrepareTestEngine();
