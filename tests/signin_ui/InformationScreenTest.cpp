// The information screen's captions stand right-aligned against one edge, whatever leading blanks
// their texts carry.
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <map>

#include "../signin/SignInFixture.h"
#include "signin/forms/Test_info.h"
#include "widgets/Artwork.h"
#include "widgets/Decoration.h"

namespace dm::test {
namespace {

// Caption pixels: dark and blue, unlike the black values and the light frame.
bool CaptionInk(QRgb c) {
    const QColor q(c);
    return qGray(c) < 170 && q.blue() - q.red() > 30;
}

struct InfoCase {
    const char* name;
    const char* materials;
    const char* testMode;
    int captions;  // rows with a caption
};

class InformationScreen : public ::testing::TestWithParam<InfoCase> {};

TEST_P(InformationScreen, CaptionsEndAtOneEdgeBeforeTheValues) {
    const InfoCase& c = GetParam();
    Program p(c.materials);
    ASSERT_TRUE(p.started);
    TStudentRecord& s = p.ctx.Student;
    s.SpecKod = "010400";
    s.SpecName = ToCp1251(QStringLiteral("Прикладная математика"));
    s.UserFio = ToCp1251(QStringLiteral("Иванов И. И."));
    s.GroupName = "PM-101";
    s.GosSubjName = ToCp1251(QStringLiteral("Физика"));
    s.TestMode = c.testMode;
    s.SolTime = 60;
    const Bitmaps bm = CopyBitmaps([](int n) { return art::Image(n); });
    SignInEnv env = p.Env();
    TTestInfo info(env, bm, nullptr);
    info.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&info));
    const QImage shot = info.grab().toImage().convertToFormat(QImage::Format_RGB32);
    shot.save(QStringLiteral("/tmp/test_info_captions_%1.png").arg(QString::fromLatin1(c.name)));
    // The rightmost caption pixel of every row left of the values at x = 180 (the band under the
    // header ends in a darker line below the last row).
    std::map<int, int> rowEnds;  // by the caption's row (20 pixels each from y = 40)
    for (int y = 35; y < 35 + 20 * c.captions; ++y)
        for (int x = 178; x >= 5; --x)
            if (CaptionInk(shot.pixel(x, y))) {
                int& end = rowEnds[(y - 35) / 20];
                end = std::max(end, x);
                break;
            }
    ASSERT_EQ(static_cast<int>(rowEnds.size()), c.captions);
    const int edge = rowEnds.begin()->second;
    for (const auto& [row, end] : rowEnds) EXPECT_NEAR(end, edge, 1) << "caption row " << row;
    EXPECT_LT(edge, 178) << "clear of the value column";
    info.done(QDialog::Rejected);
}

INSTANTIATE_TEST_SUITE_P(Modes, InformationScreen,
                         ::testing::Values(InfoCase{"control", "control", "total", 7},
                                           InfoCase{"rehearsal", "rehearsal", "total", 6}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dm::test
