// A check box drawn with its own glyphs. Boxes of one parent that share a non-zero group index are
// mutually exclusive: checking one unchecks the others, and a checked box stays checked when clicked.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPixmap>

namespace dm {

class GlyphCheckBox : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(int tag READ tag WRITE setTag)
    Q_PROPERTY(int groupIndex READ groupIndex WRITE setGroupIndex)
    Q_PROPERTY(bool transparent READ transparent WRITE setTransparent)

  public:
    enum class Glyph { Normal, On, Off, Disabled };

    explicit GlyphCheckBox(QWidget* parent = nullptr);

    // On = checked, Off = unchecked; Normal stands in for a missing Off glyph and Disabled for a
    // disabled box (the state's own glyph when it is empty).
    void setGlyph(Glyph which, const QPixmap& pm);
    QPixmap glyph(Glyph which) const;
    // The glyph the box shows in its present state.
    QPixmap currentGlyph() const;

    int groupIndex() const { return groupIndex_; }
    void setGroupIndex(int index);

    bool transparent() const { return transparent_; }
    void setTransparent(bool on);

    // Background under the glyph: normal, and active while the pointer is over the box.
    QColor backgroundColor() const { return background_; }
    void setBackgroundColor(const QColor& c);
    QColor activeBackgroundColor() const { return activeBackground_; }
    void setActiveBackgroundColor(const QColor& c);

    int tag() const { return tag_; }
    void setTag(int t) { tag_ = t; }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;
    void nextCheckState() override;
    void checkStateSet() override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

  private:
    void uncheckOthers();

    QPixmap glyphs_[4];
    int groupIndex_ = 0;
    bool transparent_ = false;
    QColor background_ = Qt::white;
    QColor activeBackground_ = Qt::white;
    bool hover_ = false;
    int tag_ = 0;
};

}  // namespace dm
