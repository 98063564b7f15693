#include "widgets/FormLook.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <map>
#include <utility>

namespace dm {

void InstallFontSubstitutes() {
    static const bool done = [] {
        QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                                   {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
        return true;
    }();
    (void)done;
}

QFont FormFont(int pointSize, bool bold) {
    // Kept per size and weight: a font made afresh looks its family up again at its first use, and
    // the window's paint asks for its fonts every time.
    using Fonts = std::map<std::pair<int, bool>, QFont>;
    static Fonts* made = nullptr;  // let go of with the application
    if (!made) {
        InstallFontSubstitutes();
        made = new Fonts;
        qAddPostRoutine([] {
            delete made;
            made = nullptr;
        });
    }
    const auto key = std::make_pair(pointSize, bold);
    if (const auto it = made->find(key); it != made->end()) return it->second;
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPointSize(pointSize);
    f.setBold(bold);
    made->emplace(key, f);
    return f;
}

QFont TahomaFont(int pointSize, bool bold) {
    static const bool substituted = [] {
        QFont::insertSubstitutions(QStringLiteral("Tahoma"),
                                   {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
        return true;
    }();
    (void)substituted;
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(pointSize);
    f.setBold(bold);
    return f;
}

bool IsAltF4(const QKeyEvent* e) { return e->key() == Qt::Key_F4 && (e->modifiers() & Qt::AltModifier); }

}  // namespace dm
