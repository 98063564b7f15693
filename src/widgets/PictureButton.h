// A button drawn from its picture; its shape is the picture's opaque part.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPixmap>
#include <QRegion>

namespace dm {

class PictureButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(int tag READ tag WRITE setTag)
    Q_PROPERTY(bool captionVisible READ captionVisible WRITE setCaptionVisible)
    Q_PROPERTY(QColor captionColor READ captionColor WRITE setCaptionColor)

  public:
    explicit PictureButton(QWidget* parent = nullptr);

    // Sets the picture and resizes the button to it; the mask follows the picture's alpha channel.
    void setPicture(const QPixmap& picture);
    const QPixmap& picture() const { return picture_; }

    // The caption is the button's text(), drawn centred over the picture when visible.
    bool captionVisible() const { return captionVisible_; }
    void setCaptionVisible(bool on);
    QColor captionColor() const { return captionColor_; }
    void setCaptionColor(const QColor& c);

    int tag() const { return tag_; }
    void setTag(int t) { tag_ = t; }

    // The button's shape in its own coordinates.
    const QRegion& shape() const { return shape_; }

    QSize sizeHint() const override;

    // Opaque pixels (alpha at least half) of the picture as a region; the whole rectangle when the
    // picture has no alpha channel.
    static QRegion ShapeOf(const QPixmap& picture);

  protected:
    void paintEvent(QPaintEvent*) override;
    bool hitButton(const QPoint& pos) const override;
    void changeEvent(QEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

  private:
    void updateShape(const QRegion& shape);

    QPixmap picture_;
    QPixmap disabled_;
    QRegion shape_;
    bool captionVisible_ = true;
    QColor captionColor_ = Qt::black;
    bool hover_ = false;
    int tag_ = 0;
};

}  // namespace dm
