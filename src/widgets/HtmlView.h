// HTML view of task texts, answer options and instruction lines. Takes Windows-1251 HTML held in
// memory, asks the program for every picture by name and can be fitted to its document.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QTextBrowser>
#include <functional>
#include <string_view>

#include "widgets/HtmlImageNames.h"

namespace dm {

class DecodedPictures;

class HtmlView : public QTextBrowser {
    Q_OBJECT
    Q_PROPERTY(int tag READ tag WRITE setTag)

  public:
    // Returns the picture's bytes for a name exactly as the HTML writes it ('#', '?', '%' and all,
    // character references resolved); *found false when there is none.
    using ImageRequest = std::function<QByteArray(const QString& name, bool* found)>;

    explicit HtmlView(QWidget* parent = nullptr);

    void setImageRequest(ImageRequest request) { imageRequest_ = std::move(request); }
    // Where the pictures' bytes are decoded: kept there and shared with other views; unset, each
    // request decodes its bytes.
    void setPictures(DecodedPictures* pictures) { pictures_ = pictures; }

    // Loads an HTML text of Windows-1251 bytes (any meta charset inside is ignored) in place of the
    // present one, shown from its top.
    void LoadFromCp1251(std::string_view html);
    void LoadFromString(const QString& html);
    // Back to a view that is not fitted and is scrolled to the origin, for its next load. The text
    // stays until that load replaces it: emptied now, it would be emptied twice.
    void Reset();

    // Selection on: the text can be selected and copied; off: the view ignores the mouse for text.
    void setSelectable(bool on);
    bool selectable() const { return selectable_; }

    void setBackgroundColor(const QColor& c);
    QColor backgroundColor() const;

    // Cursor over the text area.
    void setViewCursor(const QCursor& c);

    // Pixels by which the laid-out document exceeds the visible area (0 when it fits).
    int VerticalOverflow() const;
    int HorizontalOverflow() const;

    // Grows the view by each overflow plus one pixel, so the whole document shows without scroll
    // bars. After the first fit the view keeps following its document (pictures, resizes).
    void FitToContent();
    bool fitted() const { return fitted_; }
    // LoadFromCp1251 then FitToContent, with the same result. A text no wider than the view is laid
    // out once, at the fitted width; a visible view with its scroll bars off also skips the layout
    // its resize event would make.
    void LoadFitted(std::string_view html);
    // The same from the given width instead of the present one. A view fitted before at that width
    // keeps its size until the new text is in, so that the text it replaces is not laid out again.
    void LoadFitted(std::string_view html, int width);
    // The text loaded fitted again from another width, as LoadFitted would fit it there.
    void FitAt(int width);
    // Whether the text, as laid out now, breaks its lines at the given width exactly as it does here.
    bool BreaksAlikeAt(int width) const;

    int tag() const { return tag_; }
    void setTag(int t) { tag_ = t; }

    // Number of picture requests the view has made (each name once per loaded text).
    int imageRequests() const { return imageRequests_; }

    QVariant loadResource(int type, const QUrl& name) override;

  signals:
    // The view changed its own size while following its document.
    void fittedSizeChanged();

  private:
    void refit();
    // The end of a fit from width w, the text laid out at w + 1.
    void fitLaidOut(int w);
    void replaceText(const QString& html);
    void scrollBarsOff();
    int viewportWidthFor(int width) const;
    int viewportHeightFor(int height) const;
    // Lays the document out at a text width, unless it is laid out at that width already.
    void layOutAt(int textWidth) const;

    ImageRequest imageRequest_;
    DecodedPictures* pictures_ = nullptr;
    HtmlImageNames imageNames_;  // of the text loaded last
    bool selectable_ = false;
    bool fitted_ = false;
    bool refitting_ = false;
    int tag_ = 0;
    int imageRequests_ = 0;
};

}  // namespace dm
