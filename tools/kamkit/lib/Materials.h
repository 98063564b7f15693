// The readable source of test materials: a folder with manifest.json, HTML files and pictures.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace kamkit {

// Every text below is already Windows-1251 bytes.
struct PictureSource {
    std::string folder;  // "_iv3_" only; empty for "_iv2_"
    std::string name;    // file name inside the container
    std::string data;    // bytes of the image file
};

struct HtmlSource {
    std::string html;  // the text as the client must show it (before recoding and encryption)
    std::vector<PictureSource> pictures;
    bool iv2 = false;  // picture container of version "_iv2_" instead of "_iv3_"
};

struct AnswerSource {
    bool trueFlg = false;
    HtmlSource content;
};

struct VariantSource {
    int taskNo = 0;
    int nTrueAnsw = 0;
    HtmlSource content;
    std::vector<AnswerSource> answers;
};

struct TaskSetSource {
    int id = 0;
    int taskType = 0;
    int linkNo = 0;
    int tsetGroupId = 0;
    std::vector<VariantSource> variants;
};

struct PreambleSource {
    int id = 0;
    int tsetGroupId = 0;
    int taskNo = 0;
    HtmlSource content;
};

struct StudentSource {
    int id = 0;
    std::string login;     // lower case
    std::string password;  // as typed
    std::string fio;
    int groupId = 0;
    std::vector<std::pair<int, int>> taskGroups;  // (pcyclesubjid, ttgrpid) for "mmt" tests
};

struct QuestionSource {
    int id = 0;
    int questNo = 0;
    int questType = 0;
    std::string text;
    std::vector<std::string> answers;
};

struct QuestionnaireSource {
    int id = 0;
    std::string type;
    std::string name;
    std::vector<QuestionSource> questions;
};

// A plain row of a reference table: column name -> integer, text or null.
using CellValue = std::variant<std::monostate, std::int64_t, std::string>;
struct PlainRow {
    std::vector<std::pair<std::string, CellValue>> cells;
};
struct PlainTable {
    std::string name;
    std::vector<PlainRow> rows;
};

struct Materials {
    std::string version;    // pimfile.version
    std::string pimDbType;  // "c" control, otherwise rehearsal
    std::string pimDbDate;  // "yyyy-MM-dd HH:mm:ss"
    std::vector<PlainTable> tables;
    std::vector<TaskSetSource> taskSets;
    std::vector<PreambleSource> preambles;
    std::vector<StudentSource> students;
    std::vector<QuestionnaireSource> questionnaires;
};

// Reads dir/manifest.json with every file it names. False with a reason.
bool LoadMaterials(const std::string& dir, Materials* out, std::string* error);

}  // namespace kamkit
