// The captions of the main window fit their labels and buttons with the fonts this machine resolves.
// The package test runs this again with a font configuration that holds the package's declared fonts
// only, naming in DM_CAPTION_FAMILY the family the captions must then be drawn in.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QTextDocument>

#include "../signin_ui/UiScript.h"
#include "ProgramDir.h"
#include "Waits.h"
#include "app/forms/MainForm.h"
#include "signin/forms/SignInLoop.h"
#include "signin/forms/Test_info.h"
#include "signin/forms/enter.h"
#include "widgets/Artwork.h"

namespace dm::test {
namespace {

// Every visible one-line label under root is as wide as its text; returns how many were measured.
int ExpectLabelsFit(const QWidget& root, const char* where) {
    int measured = 0;
    for (const QLabel* l : root.findChildren<QLabel*>()) {
        const QString text = l->text();
        if (!l->isVisible() || text.isEmpty() || l->wordWrap() || text.contains('\n') ||
            Qt::mightBeRichText(text))
            continue;
        ++measured;
        EXPECT_LE(QFontMetricsF(l->font()).horizontalAdvance(text), l->contentsRect().width())
            << where << ": «" << text.toStdString() << "» (" << l->objectName().toStdString() << ") in "
            << QFontInfo(l->font()).family().toStdString();
    }
    return measured;
}

TEST(CaptionFit, EveryButtonCaptionFitsBesideItsIcon) {
    const QString wanted = qEnvironmentVariable("DM_CAPTION_FAMILY");
    const std::vector<art::ButtonCaption> captions = art::ButtonCaptions();
    ASSERT_GE(captions.size(), 10u);
    for (const art::ButtonCaption& c : captions) {
        EXPECT_LE(QFontMetricsF(c.font).horizontalAdvance(c.text), c.room.width())
            << "«" << c.text.toStdString() << "» in " << QFontInfo(c.font).family().toStdString();
        if (!wanted.isEmpty()) {
            EXPECT_EQ(QFontInfo(c.font).family().toStdString(), wanted.toStdString());
        }
    }
}

TEST(CaptionFit, TheSignInTheInformationAndTheTestingScreenLabelsFit) {
    const std::string prog = MakeProgramDir("control");
    TMainForm w(prog, {});
    ASSERT_TRUE(w.ctx().StartupOk);
    auto* loop = w.findChild<TSignInLoop*>(QStringLiteral("SignInLoop"));
    ASSERT_NE(loop, nullptr);
    int measured = 0;
    UiScript s;
    s.when(loop->FormEnter, [&] {
        measured += ExpectLabelsFit(*loop->FormEnter, "sign-in");
        TypeText(loop->FormEnter->login, QStringLiteral("student2"));
        TypeText(loop->FormEnter->pass, QStringLiteral("o'neil"));
        Click(loop->FormEnter->EzRgnBtn2);
    });
    s.when(loop->TestInfo, [&] {
        measured += ExpectLabelsFit(*loop->TestInfo, "information");
        Click(loop->TestInfo->EzRgnBtn4);
    });
    w.resize(1280, 800);
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.done() && w.ctx().Run.TestScreenShown(); }, kHangMs));
    measured += ExpectLabelsFit(w, "testing screen");
    EXPECT_GE(measured, 5);
}

}  // namespace
}  // namespace dm::test
