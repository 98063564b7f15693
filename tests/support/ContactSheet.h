// Every picture of the artwork on one sheet with its name, for review (the artwork test writes it
// when asked for review pictures).
#pragma once

#include <QFont>
#include <QPainter>
#include <QPixmap>
#include <QPoint>
#include <QString>
#include <algorithm>
#include <vector>

#include "widgets/Artwork.h"
#include "widgets/Decoration.h"
#include "widgets/FormLook.h"

namespace dm::test {

// Sizes the letters in pixels, not points, because the sheet and the mock windows are laid out in
// fixed pixel coordinates that a different screen resolution must not upset.
inline QFont SheetLettering(int px, bool bold) {
    QFont f(art::LetteringFamily());
    f.setPixelSize(px);
    f.setBold(bold);
    f.setStyleStrategy(QFont::PreferAntialias);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

// Works in three passes: collect the pictures, give each a place in left-to-right rows, then paint
// once the total height is known. Pixmaps need a running QGuiApplication, so call it only after
// one exists.
inline QPixmap ContactSheet() {
    struct Item {
        QString name;
        QPixmap pm;
        int scale;
    };
    std::vector<Item> items;
    for (int n = 1; n <= 15; ++n) {
        if (n == 9) continue;
        QPixmap pm = art::Image(n);
        // Thin strips are shown widened so that they can be seen.
        if (pm.width() < 20) {
            // The strip is repeated from the left until 60 pixels are covered; one 8 pixels wide
            // lands at 0, 8 and so on to 56, where the last copy is cut off at the edge.
            QPixmap wide(60, pm.height());
            QPainter p(&wide);
            for (int x = 0; x < 60; x += pm.width()) p.drawPixmap(x, 0, pm);
            pm = wide;
        }
        items.push_back({QStringLiteral("Image%1").arg(n), pm, 1});
    }
    items.push_back({QStringLiteral("Отмена"), art::ButtonCancel(), 1});
    items.push_back({QStringLiteral("Далее"), art::ButtonProceed(), 1});
    items.push_back({QStringLiteral("Ок"), art::ButtonOk(), 1});
    items.push_back({QStringLiteral("ButtonPrev"), art::ButtonPrev(), 1});
    items.push_back({QStringLiteral("ButtonNext"), art::ButtonNext(), 1});
    items.push_back({QStringLiteral("ButtonEnd"), art::ButtonEnd(), 1});
    items.push_back({QStringLiteral("btnHelp"), art::ButtonHelp(), 1});
    items.push_back({QStringLiteral("Clock"), art::Clock(), 1});
    items.push_back({QStringLiteral("nav"), art::NavButton(art::NavKind::Unanswered), 1});
    items.push_back({QStringLiteral("nav ans"), art::NavButton(art::NavKind::Answered), 1});
    items.push_back({QStringLiteral("nav cur"), art::NavButton(art::NavKind::Current), 1});
    items.push_back({QStringLiteral("rank"), art::RankButton(), 1});
    items.push_back({QStringLiteral("round"), art::RoundGlyph(false), 1});
    items.push_back({QStringLiteral("round on"), art::RoundGlyph(true), 1});
    items.push_back({QStringLiteral("square"), art::SquareGlyph(false), 1});
    items.push_back({QStringLiteral("square on"), art::SquareGlyph(true), 1});
    {
        // Both mock windows below are painted from this one set, filled by number from the same
        // artwork that is listed above.
        Bitmaps bm = CopyBitmaps([](int n) { return art::Image(n); });
        QPixmap frame(360, 260);
        frame.fill(Qt::white);
        QPainter p(&frame);
        PaintDialogFrame(360, 260, p, bm);
        // The corner comes to x = 264 and y = 219. It is counted back from the frame's right and
        // bottom edges, so the 360 and 260 here must change together with the frame's size.
        p.drawPixmap(360 - 6 - 8 - 82, 260 - 6 - 46 + 11, art::ButtonOk());
        items.push_back({QStringLiteral("dialog frame"), frame, 1});
        QPixmap signIn(395, 235);
        signIn.fill(QColor(221, 230, 247));
        QPainter q(&signIn);
        // The fills run to the picture's edges (5 + 390 = 395, 30 + 205 = 235), while the outlines
        // drawn next stop at x = 389 and y = 229, so a band of this colour stays visible to the
        // right and below.
        q.fillRect(5, 5, 390, 24, QColor(202, 208, 228));
        q.fillRect(5, 30, 390, 205, QColor(202, 208, 228));
        q.setPen(QColor(51, 102, 153));
        q.drawRect(0, 0, 389, 24);
        q.drawRect(0, 27, 389, 202);
        // Tiles go on after the fills and before lettering, input boxes and buttons, since
        // whatever is drawn later covers what is there.
        TileBitmap(q, 1, 1, 389, 23, bm.Image13Bitmap);
        TileBitmap(q, 265, 29, 389, 229, bm.Image12Bitmap);
        TileBitmap(q, 1, 29, 265, 229, bm.Image8Bitmap);
        q.setFont(SheetLettering(13, true));
        q.setPen(Qt::white);
        q.drawText(15, 18, QStringLiteral("Контрольное тестирование (режим off-line)"));
        q.setPen(Qt::black);
        q.drawText(210, 110, QStringLiteral("Логин:"));
        q.drawText(198, 148, QStringLiteral("Пароль:"));
        q.fillRect(268, 96, 115, 19, Qt::white);
        q.fillRect(268, 133, 115, 19, Qt::white);
        q.drawPixmap(199, 193, art::ButtonCancel());
        q.drawPixmap(295, 193, art::ButtonProceed());
        items.push_back({QStringLiteral("sign-in layout"), signIn, 1});
    }

    const int sheetW = 1000;
    int x = 10, y = 10, rowH = 0;
    std::vector<QPoint> at;
    for (const auto& it : items) {
        // A cell is at least 84 pixels wide, which leaves narrow pictures some room for their
        // names.
        const int cw = std::max(it.pm.width(), 70) + 14;
        if (x + cw > sheetW) {
            x = 10;
            // The 26 is the 16 pixels between a cell's top and its picture, plus a gap of 10
            // before the next row.
            y += rowH + 26;
            rowH = 0;
        }
        at.push_back(QPoint(x, y));
        x += cw;
        rowH = std::max(rowH, it.pm.height());
    }
    // Below the last row's pictures, which end at y + 16 + rowH, a margin of 20 remains.
    QPixmap sheet(sheetW, y + rowH + 36);
    sheet.fill(QColor(250, 250, 250));
    QPainter p(&sheet);
    p.setFont(SheetLettering(11, false));
    for (size_t i = 0; i < items.size(); ++i) {
        p.setPen(QColor(60, 60, 60));
        // Text is placed by its baseline, 11 pixels down, so the name sits above the picture
        // starting at 16. The places in at run parallel to items, one for each.
        p.drawText(at[i] + QPoint(0, 11), items[i].name);
        p.drawPixmap(at[i] + QPoint(0, 16), items[i].pm);
    }
    return sheet;
}

}  // namespace dm::test
