#include "widgets/HtmlView.h"

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QPixmap>
#include <QScrollBar>
#include <QTextDocument>
#include <QUrl>
#include <cmath>

#include "common/Cp1251.h"
#include "widgets/DecodedPictures.h"
#include "widgets/PlainScrollBars.h"

namespace dm {

HtmlView::HtmlView(QWidget* parent) : QTextBrowser(parent) {
    setFrameShape(QFrame::NoFrame);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setUndoRedoEnabled(false);
    setSelectable(false);
    setBackgroundColor(Qt::white);
    UsePlainScrollBars(*this);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this](const QSizeF&) { refit(); });
}

void HtmlView::LoadFromCp1251(std::string_view html) { LoadFromString(FromCp1251(html)); }

void HtmlView::LoadFromString(const QString& html) {
    // One replacement, without emptying the view first: an empty view in between would hide the
    // scroll bar, widen the text and lay it out twice.
    replaceText(imageNames_.Rewrite(html));
    refit();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
}

void HtmlView::replaceText(const QString& html) {
    // A view the student can select in takes the edit's own load, which puts the cursor, where
    // keyboard selection begins, back at the start (and shapes its line again to scroll it into
    // sight). One without text interaction takes the text straight into the document: emptying
    // it puts every cursor, and with it any selection, at its start, and nothing reads the cursor.
    if (selectable_)
        setHtml(html);
    else
        document()->setHtml(html);
}

void HtmlView::Reset() {
    fitted_ = false;
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
}

void HtmlView::setSelectable(bool on) {
    selectable_ = on;
    if (on) {
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setFocusPolicy(Qt::StrongFocus);
        viewport()->setCursor(Qt::IBeamCursor);
    } else {
        setTextInteractionFlags(Qt::NoTextInteraction);
        setFocusPolicy(Qt::NoFocus);
        viewport()->setCursor(Qt::ArrowCursor);
    }
}

void HtmlView::setBackgroundColor(const QColor& c) {
    QPalette pal = palette();
    pal.setColor(QPalette::Base, c);
    pal.setColor(QPalette::Window, c);
    setPalette(pal);
    viewport()->setAutoFillBackground(true);
}

QColor HtmlView::backgroundColor() const { return palette().color(QPalette::Base); }

void HtmlView::setViewCursor(const QCursor& c) {
    setCursor(c);
    viewport()->setCursor(c);
}

int HtmlView::viewportWidthFor(int width) const {
    int w = width - 2 * frameWidth();
    if (verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff && verticalScrollBar()->isVisible())
        w -= verticalScrollBar()->width();
    return std::max(0, w);
}

int HtmlView::viewportHeightFor(int height) const {
    int h = height - 2 * frameWidth();
    if (horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff && horizontalScrollBar()->isVisible())
        h -= horizontalScrollBar()->height();
    return std::max(0, h);
}

void HtmlView::layOutAt(int textWidth) const {
    // Every setTextWidth lays the whole document out again, also at an unchanged width.
    if (document()->textWidth() != textWidth) document()->setTextWidth(textWidth);
}

int HtmlView::VerticalOverflow() const {
    // A hidden view has not laid out its viewport yet: lay the document out at the width it will get.
    layOutAt(viewportWidthFor(width()));
    const int docH = static_cast<int>(std::ceil(document()->size().height()));
    return std::max(0, docH - viewportHeightFor(height()));
}

int HtmlView::HorizontalOverflow() const {
    layOutAt(viewportWidthFor(width()));
    const int docW = static_cast<int>(std::ceil(document()->size().width()));
    return std::max(0, docW - viewportWidthFor(width()));
}

void HtmlView::scrollBarsOff() {
    // Setting a policy lays the scroll bars and the viewport out again, also when it is unchanged.
    if (verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    if (horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void HtmlView::FitToContent() {
    scrollBarsOff();
    fitted_ = false;  // no refit from the layouts of the fit itself
    const int dh = VerticalOverflow() + 1;
    const int dw = HorizontalOverflow() + 1;
    resize(width() + dw, height() + dh);
    fitted_ = true;
    refit();
}

void HtmlView::LoadFitted(std::string_view html) { LoadFitted(html, width()); }

void HtmlView::LoadFitted(std::string_view html, int w) {
    scrollBarsOff();
    fitted_ = false;
    // A fit widens a view whose text has no horizontal overflow by one pixel: lay the text out at
    // that width straight away.
    if (width() != w + 1) resize(w + 1, height());
    layOutAt(viewportWidthFor(w + 1));
    replaceText(imageNames_.Rewrite(FromCp1251(html)));
    fitLaidOut(w);
}

void HtmlView::FitAt(int w) {
    scrollBarsOff();
    fitted_ = false;
    if (width() != w + 1) resize(w + 1, height());
    layOutAt(viewportWidthFor(w + 1));
    fitLaidOut(w);
}

bool HtmlView::BreaksAlikeAt(int w) const {
    // Lines no longer than the narrower width break there as they do here.
    return std::ceil(document()->idealWidth()) < viewportWidthFor(w);
}

void HtmlView::fitLaidOut(int w) {
    // No overflow at w when the lines break there as they do at w + 1.
    if (BreaksAlikeAt(w)) {
        const int h = static_cast<int>(std::ceil(document()->size().height())) + 2 * frameWidth() + 1;
        resize(w + 1, h);
        fitted_ = true;
    } else {
        resize(w, height());
        FitToContent();
    }
    // Loaded while one pixel high, the view scrolled to its cursor; fitted, it shows the top.
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
}

void HtmlView::refit() {
    if (!fitted_ || refitting_) return;
    refitting_ = true;
    int w = width();
    const int ow = HorizontalOverflow();
    if (ow > 0) w += ow + 1;
    layOutAt(viewportWidthFor(w));
    const int h = static_cast<int>(std::ceil(document()->size().height())) + 2 * frameWidth() + 1;
    const bool changed = w != width() || h != height();
    if (changed) resize(w, h);
    refitting_ = false;
    if (changed) emit fittedSizeChanged();
}

QVariant HtmlView::loadResource(int type, const QUrl& name) {
    if (type != QTextDocument::ImageResource) return QVariant();  // no style sheets or files from disk
    QString key;
    if (std::optional<QString> written = imageNames_.NameOf(name)) {
        key = *written;
    } else {
        key = name.path();
        if (key.isEmpty()) key = name.toString();
    }
    ++imageRequests_;
    if (imageRequest_) {
        bool found = false;
        const QByteArray bytes = imageRequest_(key, &found);
        if (found && pictures_) {
            if (QPixmap pm = pictures_->Decode(bytes); !pm.isNull()) return pm;
        } else if (QImage img; found && img.loadFromData(bytes)) {
            // Kept as a pixmap: layouts and paints then use it as it is, without converting it each time.
            return QPixmap::fromImage(std::move(img));
        }
    }
    // A blank stand-in: the document keeps it, so a missing picture is not asked for at every layout.
    QImage blank(1, 1, QImage::Format_ARGB32);
    blank.fill(Qt::transparent);
    return blank;
}

}  // namespace dm
